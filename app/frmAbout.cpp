/*
 * Builds the fixed-size about box and starts the system information program from it. The
 * constructor places the controls but leaves title and version empty; Load fills them and so has
 * to run before the box is shown. The button leads to StartSysInfo, which finds the program
 * through GetKeyValue and falls back to a message.
 */
#include "app/frmAbout.h"

#include "base/forms/Controls.h"
#include "base/forms/Twips.h"
#include "base/toolkit/Toolkit.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

// Shared by the window caption, the title label and the message box, so all three show the same
// name.
const QString kTitle = ApplicationTitle();

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& place) {
    auto* l = PlaceControl<QLabel>(parent, QLatin1String(name), place, text);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// A plain QFrame paints nothing by itself; filling its background with the palette's Window colour
// turns the whole rectangle into the line.
QFrame* line(QWidget* parent, const QRect& place, const QColor& color) {
    auto* f = new QFrame(parent);
    f->setGeometry(place);
    f->setAutoFillBackground(true);
    QPalette palette = f->palette();
    palette.setColor(QPalette::Window, color);
    f->setPalette(palette);
    return f;
}

}  // namespace

bool GetKeyValue(RegistryReader::Root KeyRoot, const QString& KeyName, const QString& SubKeyRef, QString& KeyVal) {
    QString value;
    bool isText = false;
    // A miss empties KeyVal, so a caller never goes on with text from an earlier lookup.
    if (!TheRegistry().ReadValue(KeyRoot, KeyName, SubKeyRef, &value, &isText)) {
        KeyVal.clear();
        return false;
    }
    // Stored text may include its terminating zero character, which would spoil a path; one is cut
    // off, so "abc" plus a zero becomes "abc".
    if (value.endsWith(QChar(0)))
        value.chop(1);
    if (isText)
        KeyVal = value;
    return true;
}

frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    // The explicit flags leave the box with a title bar and a close button, and the fixed-size
    // hint goes with setFixedSize below.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(InterfaceFont(QStringLiteral("Tahoma"), 8.25));
    setFixedSize(TwipsToPixels(5460), TwipsToPixels(3420));

    lblVersion_ = label(this, "lblVersion", QString(), TwipsRect(600, 120, 3885, 225));
    lblTitle_ = label(this, "lblTitle", QString(), TwipsRect(360, 600, 3885, 480));
    QFont titleFont = lblTitle_->font();
    // Scaled from the inherited font: 8.25 points would give 13.2.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    lblTitle_->setFont(titleFont);
    label(this, "lblDescription", QStringLiteral("应用程序描述:\n\t用 C++ 与 Qt 6 开发"),
          TwipsRect(120, 1200, 3645, 450));
    // The etched separator: a grey line with a white one below it.
    line(this, QRect(TwipsToPixels(120), TwipsToPixels(1920), TwipsToPixels(5684 - 120), 1), QColor(0x80, 0x80, 0x80));
    line(this, QRect(TwipsToPixels(120), TwipsToPixels(1920) + 1, TwipsToPixels(5669 - 120), 2), Qt::white);
    QLabel* disclaimer = label(this, "lblDisclaimer",
                               QStringLiteral("警告: ...\n"
                                              "\t系统出问题,请联系作者,请定期做好数据的备份工作,防止意外发生,"
                                              "由于误操作导致的数据丢失等一切后果,作者概不负责!\n"
                                              "系统将继续完善升级,根据用户需要达到最方便的使用功能!\n"
                                              "系统的详细操作请查看 帮助演示"),
                               TwipsRect(120, 2040, 3855, 1305));
    disclaimer->setWordWrap(true);
    disclaimer->setFont(InterfaceFont(QStringLiteral("Tahoma"), 7.5));  // four lines must fit the label

    auto* ok = PlaceControl<QPushButton>(this, QStringLiteral("cmdOK"), TwipsRect(3960, 1320, 1500, 345),
                                         QStringLiteral("确定"));
    // Enter presses this button. The other one comes from PlaceButton, which switches off
    // auto-default, so it cannot take Enter over unless it has the focus.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);  // Esc rejects: it closes the box as well

    auto* sysInfo = PlaceButton(this, QStringLiteral("cmdSysInfo"), QStringLiteral("系统信息(&S)..."),
                                TwipsRect(3960, 2040, 1485, 345));
    connect(sysInfo, &QPushButton::clicked, this, &frmAbout::StartSysInfo);
}

// Has no step that can fail, so it returns true and openModal goes on to show the box.
bool frmAbout::Load() {
    setWindowTitle(QStringLiteral("关于 ") + kTitle);
    lblTitle_->setText(kTitle);
    lblVersion_->setText(QStringLiteral("版本 %1.%2.%3")
                             .arg(VERADUN_VERSION_MAJOR)
                             .arg(VERADUN_VERSION_MINOR)
                             .arg(VERADUN_VERSION_PATCH));
    return true;
}

// Tries two registry values in order. The second is looked up only when the first is missing; a
// program that was found but does not start leads straight to the message.
void frmAbout::StartSysInfo() {
    QString path;
    if (GetKeyValue(RegistryReader::LocalMachine, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                    QStringLiteral("PATH"), path)) {
        if (TheToolkit().StartProgram(path, {}))
            return;
    } else if (GetKeyValue(RegistryReader::LocalMachine, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"),
                           QStringLiteral("MSINFO"), path)) {
        // This value names a folder, not the program, so the file name is appended: "C:\Info"
        // becomes "C:\Info\MSINFO32.EXE" on Windows. The file check keeps a stale folder from
        // being started.
        const QString tool = path + QDir::separator() + QStringLiteral("MSINFO32.EXE");
        if (QFileInfo(tool).isFile() && TheToolkit().StartProgram(tool, {}))
            return;
    }
    TheToolkit().MsgBox(QStringLiteral("此时系统信息不可用"), Toolkit::OkOnly, kTitle);
}

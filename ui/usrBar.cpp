#include "ui/usrBar.h"

#include "base/forms/Controls.h"
#include "base/forms/Twips.h"
#include "base/forms/modFrmConfig.h"
#include "base/toolkit/Toolkit.h"
#include "base/toolkit/UserRight.h"
#include "ui/modFunction.h"

#include <QPushButton>

namespace {
constexpr int kButtonWidth = 735;
constexpr int kButtonHeight = 300;
// Buttons start every 840 twips, 735 of width plus a gap of 105, so the sixth starts at 5 × 840 =
// 4200.
constexpr int kCloseLeft = 4200;

bool hasDeleteRight() {
    bool ok = false;
    const double right = UserRight().toDouble(&ok);
    // A value that does not convert to a number grants nothing, and neither does any number other
    // than 1.
    return ok && right == 1.0;
}
}  // namespace

usrBar::usrBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("usrBar"));
    setFont(InterfaceFont(QStringLiteral("Verdana"), 8.25));
    IsBAddNew_ = button("IsBAddNew", QStringLiteral("新增"), 0);
    IsBEdit_ = button("IsBEdit", QStringLiteral("编辑"), 840);
    IsBDelData_ = button("IsBDelData", QStringLiteral("删除"), 1680);
    IsBSave_ = button("IsBSave", QStringLiteral("保存"), 2520);
    IsBCancel_ = button("IsBCancel", QStringLiteral("取消"), 3360);
    IsBClose_ = button("IsBClose", QStringLiteral("关闭"), kCloseLeft);
    IsBSave_->setEnabled(false);

    connect(IsBAddNew_, &QPushButton::clicked, this, [this] {
        emit AddNew();
        // In this mode the state stays as it was and Save is not enabled; browseLayout makes the
        // button usable again.
        if (addOnce_) {
            IsBAddNew_->setEnabled(false);
            return;
        }
        state_ = EditState::Adding;
        editLayout();
    });
    connect(IsBEdit_, &QPushButton::clicked, this, [this] {
        emit Edit();
        state_ = EditState::Editing;
        editLayout();
    });
    connect(IsBDelData_, &QPushButton::clicked, this, [this] {
        if (!hasDeleteRight()) {
            ShowMsg(QStringLiteral("你没有权限删除"), Toolkit::OkInformation);
            return;
        }
        emit DelData();
    });
    connect(IsBSave_, &QPushButton::clicked, this, [this] {
        emit Save();
        // On false the edit layout and state remain, so the user can correct the entry and save
        // again.
        if (saveOutcome_) {
            browseLayout();
            state_ = EditState::Browse;
        }
    });
    connect(IsBCancel_, &QPushButton::clicked, this, [this] {
        emit Cancel();
        state_ = EditState::Browse;
        browseLayout();
    });
    connect(IsBClose_, &QPushButton::clicked, this, [this] {
        // The host is told before its form is closed. The call after it needs the leading colons,
        // because the plain name would mean the signal.
        emit CloseForm();
        ::CloseForm(FormOf(this));
    });
    resize(TwipsToPixels(5535), TwipsToPixels(1380));
}

QPushButton* usrBar::button(const char* name, const QString& caption, int left) {
    return PlaceButton(this, QLatin1String(name), caption, TwipsRect(left, 0, kButtonWidth, kButtonHeight));
}

void usrBar::browseLayout() {
    IsBAddNew_->setEnabled(true);
    IsBEdit_->setEnabled(true);
    IsBDelData_->setEnabled(true);
    IsBCancel_->setEnabled(true);
    IsBSave_->setEnabled(false);
}

void usrBar::editLayout() {
    IsBAddNew_->setEnabled(false);
    IsBEdit_->setEnabled(false);
    IsBDelData_->setEnabled(false);
    IsBSave_->setEnabled(true);
}

void usrBar::SetWritable(bool writable) {
    // Visibility is separate from the enabled flags the layouts switch, so hidden buttons stay
    // hidden through the cycle.
    for (QPushButton* button : {IsBAddNew_, IsBEdit_, IsBSave_, IsBCancel_})
        button->setVisible(writable);
}

bool usrBar::DelInfo(QString& str1) {
    // With no text to name the record, the answer is yes without a question.
    if (str1.isEmpty())
        return true;
    const int answer =
        ShowMsg(QStringLiteral("您确定要删除 ") + str1 + QStringLiteral(" 的信息?"), Toolkit::YesNoQuestion);
    return answer != Toolkit::No;
}

void usrBar::SaveStatic(bool& blnVar) {
    saveOutcome_ = blnVar;
}

void usrBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The toolbar is as wide as its buttons reach and as high as a button plus 5 twips.
    const QSize fitted(TwipsToPixels(kCloseLeft + kButtonWidth), TwipsToPixels(kButtonHeight + 5));
    // Resizing triggers this event again; the comparison ends the recursion once the size is 4935
    // by 305 twips in pixels.
    if (size() != fitted)
        resize(fitted);
}

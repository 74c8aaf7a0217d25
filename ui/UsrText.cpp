/*
 * Wraps a line edit in a control that reports keys, mouse and property changes to its host and can
 * hold its text to digits and points. A pressed key passes KeyDown, then characterKey with its
 * KeyPress, and only what is left reaches QLineEdit. Edits by the user also arrive as whole texts
 * in textEntered, which compares them with textBefore_ and may put that text back. The apply
 * helpers change settings silently, for focus changes and ReadProperties, while the Set methods
 * built on them also notify the host.
 */
#include "ui/UsrText.h"

#include "base/forms/KeyCodes.h"
#include "base/forms/Twips.h"
#include "base/toolkit/Toolkit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kMinimumHeightTwips = 300;
const QString kNumericCharacters = QStringLiteral("0123456789.");

// Left, right and middle add 1, 2 and 4, so left and middle held together give 5.
int buttonMask(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) |
           (buttons & Qt::MiddleButton ? 4 : 0);
}

// The stretch of a changed text that was not in the text before: what is
// left without the longest common head, then the longest common tail.
QStringView addedPart(const QString& before, const QString& after, qsizetype* start) {
    const qsizetype shorter = qMin(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && after[head] == before[head])
        ++head;
    qsizetype tail = 0;
    // The tail may not reach back into the head, or a repeated character would count twice. From
    // 12.5 to 12a.5 head and tail are both 2, which leaves the a at start 2. From 11 to 111 the
    // head takes both old characters and the tail none, which leaves a single 1.
    while (tail < shorter - head && after[after.size() - 1 - tail] == before[before.size() - 1 - tail])
        ++tail;
    *start = head;
    return QStringView(after).mid(head, after.size() - head - tail);
}

void showNumbersOnly() {
    TheToolkit().MsgBox(QStringLiteral("该控件只能允许输入数字"), Toolkit::OkOnly, ApplicationTitle());
}

}  // namespace

// The inner box: hands its focus, key and mouse events to the control.
class UsrText::Box final : public QLineEdit {
public:
    explicit Box(UsrText* owner) : QLineEdit(owner), owner_(owner) {}

protected:
    void focusInEvent(QFocusEvent* event) override {
        // QLineEdit may select everything when focus comes by Tab, so focusGained has to set the
        // selection after it.
        QLineEdit::focusInEvent(event);
        owner_->focusGained();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        owner_->focusLost();
    }
    void keyPressEvent(QKeyEvent* event) override {
        int keyCode = KeyCodeOf(event->key());
        int shift = ShiftMaskOf(event->modifiers());
        // Kept from before the signal: a code of 0 afterwards means cancelled only if there was
        // one to begin with. A key without a code still goes on.
        const bool hasCode = keyCode != 0;
        emit owner_->KeyDown(keyCode, shift);
        if (hasCode && keyCode == 0)
            return;  // cancelled by the host
        const int ascii = KeyAsciiOf(event);
        if (ascii < 0) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        const int key = owner_->characterKey(ascii);
        if (key == 0)
            return;  // discarded
        if (key == ascii) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        // A KeyPress handler that turned a (97) into A (65) leads here. The new event carries only
        // the text to insert, because the old one still describes the key that was pressed.
        QKeyEvent replaced(event->type(), Qt::Key_unknown, Qt::NoModifier, QString(QChar(key)));
        QLineEdit::keyPressEvent(&replaced);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        int keyCode = KeyCodeOf(event->key());
        int shift = ShiftMaskOf(event->modifiers());
        const bool hasCode = keyCode != 0;
        emit owner_->KeyUp(keyCode, shift);
        if (!hasCode || keyCode != 0)
            QLineEdit::keyReleaseEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        QLineEdit::mousePressEvent(event);
        emitMouse(&UsrText::MouseDown, event, buttonMask(event->button()));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        QLineEdit::mouseMoveEvent(event);
        // A move has no button of its own, so it reports those held down; press and release report
        // the one that changed.
        emitMouse(&UsrText::MouseMove, event, buttonMask(event->buttons()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLineEdit::mouseReleaseEvent(event);
        emitMouse(&UsrText::MouseUp, event, buttonMask(event->button()));
        // Click comes after MouseUp, and a button let go outside the box gives none.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit owner_->Click();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QLineEdit::mouseDoubleClickEvent(event);
        emit owner_->DblClick();
    }

private:
    void emitMouse(void (UsrText::*signal)(int, int, float, float), QMouseEvent* event, int button) {
        const QPointF at = event->position();
        emit(owner_->*signal)(button, ShiftMaskOf(event->modifiers()),
                              static_cast<float>(PixelsToTwips(qRound(at.x()))),
                              static_cast<float>(PixelsToTwips(qRound(at.y()))));
    }
    UsrText* owner_;
};

UsrText::UsrText(QWidget* parent)
    : QWidget(parent), txtText1_(new Box(this)), backColor_(SystemWindowBackground), foreColor_(SystemWindowText) {
    setObjectName(QStringLiteral("UsrText"));
    txtText1_->setObjectName(QStringLiteral("txtText1"));
    txtText1_->setText(QStringLiteral("Text1"));
    txtText1_->setGeometry(TwipsRect(0, 0, 3135, 495));
    textBefore_ = txtText1_->text();
    connect(txtText1_, &QLineEdit::textChanged, this, [this](const QString& text) { textBefore_ = text; });
    // setText does not emit textEdited, which keeps the program's texts and the put-back text out
    // of the check. textEntered needs the text from before the edit, so it relies on textEdited
    // coming ahead of the textChanged that updates textBefore_.
    connect(txtText1_, &QLineEdit::textEdited, this, &UsrText::textEntered);
    setFocusProxy(txtText1_);
    resize(TwipsToPixels(3525), TwipsToPixels(690));
}

// Focus changes pass through here too, so backColor_ is the colour on show and not only one the
// host has set.
void UsrText::applyBackColor(unsigned value) {
    backColor_ = value;
    QPalette palette = txtText1_->palette();
    palette.setColor(QPalette::Base, ColorFromValue(value));
    txtText1_->setPalette(palette);
}

void UsrText::SetBackColor(unsigned New_BackColor) {
    applyBackColor(New_BackColor);
    emit PropertyChanged(QStringLiteral("BackColor"));
}

void UsrText::applyForeColor(unsigned value) {
    foreColor_ = value;
    QPalette palette = txtText1_->palette();
    palette.setColor(QPalette::Text, ColorFromValue(value));
    txtText1_->setPalette(palette);
}

void UsrText::SetForeColor(unsigned New_ForeColor) {
    applyForeColor(New_ForeColor);
    emit PropertyChanged(QStringLiteral("ForeColor"));
}

bool UsrText::Enabled() const {
    return txtText1_->isEnabled();
}

void UsrText::SetEnabled(bool New_Enabled) {
    txtText1_->setEnabled(New_Enabled);
    emit PropertyChanged(QStringLiteral("Enabled"));
}

QFont UsrText::Font() const {
    return txtText1_->font();
}

void UsrText::SetFont(const QFont& New_Font) {
    txtText1_->setFont(New_Font);
    emit PropertyChanged(QStringLiteral("Font"));
}

void UsrText::applyAppearance(int value) {
    appearance_ = value;
    txtText1_->setFrame(value != 0);
}

void UsrText::SetAppearance(int New_Appearance) {
    applyAppearance(New_Appearance);
    emit PropertyChanged(QStringLiteral("Appearance"));
}

void UsrText::applyAlignment(int value) {
    alignment_ = value;
    // 0 and any value other than 1 and 2 align left, while alignment_ keeps the exact number for
    // WriteProperties.
    const Qt::Alignment horizontal = value == 1 ? Qt::AlignRight : (value == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
    txtText1_->setAlignment(horizontal | Qt::AlignVCenter);
}

void UsrText::SetAlignment(int New_Alignment) {
    applyAlignment(New_Alignment);
    emit PropertyChanged(QStringLiteral("Alignment"));
}

QString UsrText::Text() const {
    return txtText1_->text();
}

void UsrText::SetText(const QString& New_Text) {
    txtText1_->setText(New_Text);
    emit PropertyChanged(QStringLiteral("Text"));
}

void UsrText::SetisStyle(int New_isStyle) {
    // 2 selects the text on focus and makes Return act as Tab, 1 only selects, 0 only tabs, and
    // other values do neither. It is read when focus or Return comes, so a change leaves the
    // present selection alone.
    isStyle_ = New_isStyle;
    emit PropertyChanged(QStringLiteral("isStyle"));
}

void UsrText::SetisColorGetFocus(unsigned New_isColorGetFocus) {
    isColorGetFocus_ = New_isColorGetFocus;
    emit PropertyChanged(QStringLiteral("isColorGetFocus"));
}

void UsrText::SetisChangeColorGetFocus(bool New_isChangeColorGetFocus) {
    isChangeColorGetFocus_ = New_isChangeColorGetFocus;
    emit PropertyChanged(QStringLiteral("isChangeColorGetFocus"));
}

void UsrText::SetisNumber(bool vNewValue) {
    isNumber_ = vNewValue;  // no notification, unlike the other settings
}

void UsrText::focusGained() {
    if (isChangeColorGetFocus_)
        applyBackColor(isColorGetFocus_);
    if (isStyle_ == 2 || isStyle_ == 1)
        txtText1_->setSelection(0, static_cast<int>(txtText1_->text().size()));
    else
        txtText1_->deselect();
}

void UsrText::focusLost() {
    if (isChangeColorGetFocus_)
        applyBackColor(SystemWindowBackground);
}

int UsrText::characterKey(int keyAscii) {
    int key = keyAscii;
    // Tests the key as pressed, ahead of KeyPress, so a handler that changes or clears Return
    // there stops neither the Tab nor EnterClick.
    if (key == KeyCode::Return && (isStyle_ == 2 || isStyle_ == 0))
        TheToolkit().PostTabKey();
    if (key == KeyCode::Return)
        emit EnterClick();
    emit KeyPress(key);
    if (isNumber_) {
        // Sees the key as KeyPress left it, so a handler's replacement must meet the rule too: 7
        // (55) is accepted, a (97) brings the message and returns 0, which the box discards.
        const bool accepted =
            key == KeyCode::Return || key == KeyCode::Backspace || (key > 0 && kNumericCharacters.contains(QChar(key)));
        if (!accepted) {
            showNumbersOnly();
            key = 0;
        }
    }
    return key;
}

// Text that enters other than by a typed key (the context menu's paste,
// middle-click, drag and drop, an input method) meets the rule typed keys
// meet: what it adds must be digits and points, or the box goes back to the
// text before. Text the program sets is not checked.
void UsrText::textEntered(const QString& text) {
    if (!isNumber_)
        return;
    qsizetype start = 0;
    const QStringView added = addedPart(textBefore_, text, &start);
    // A deletion adds nothing, and an empty stretch passes.
    if (std::all_of(added.begin(), added.end(), [](QChar c) { return kNumericCharacters.contains(c); }))
        return;
    txtText1_->setText(textBefore_);
    // setText leaves the cursor at the end; this returns it to where the refused text went in.
    txtText1_->setCursorPosition(static_cast<int>(start));
    // Told once the change that brought the text in (a drop, say) is over.
    QTimer::singleShot(0, this, showNumbersOnly);
}

void UsrText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int minimum = TwipsToPixels(kMinimumHeightTwips);
    if (height() < minimum) {
        // This resize leads to another resize event at the least height, and that one lays out the
        // box.
        resize(width(), minimum);
        return;
    }
    txtText1_->setGeometry(0, 0, width(), height());
}

// As the default for both writing and reading, this keeps a font equal to the host window's out of
// the saved layout. Such a control then takes whatever font its host has when it is read back.
QFont UsrText::hostFont() const {
    return parentWidget() ? parentWidget()->window()->font() : QApplication::font();
}

// Each name and default must match ReadProperties, because a value equal to its default leaves no
// entry: Alignment 0 is not written, 2 is. Names are compared exactly, so IsNumber needs its
// capital in both places.
void UsrText::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty(QStringLiteral("BackColor"), backColor_, SystemWindowBackground);
    bag.WriteProperty(QStringLiteral("ForeColor"), foreColor_, SystemWindowText);
    bag.WriteProperty(QStringLiteral("Enabled"), Enabled(), true);
    bag.WriteProperty(QStringLiteral("Font"), Font(), hostFont());
    bag.WriteProperty(QStringLiteral("Appearance"), appearance_, 1);
    bag.WriteProperty(QStringLiteral("Alignment"), alignment_, 0);
    bag.WriteProperty(QStringLiteral("Text"), Text(), QStringLiteral("Text1"));
    bag.WriteProperty(QStringLiteral("isStyle"), isStyle_, 2);
    bag.WriteProperty(QStringLiteral("isColorGetFocus"), isColorGetFocus_, DefaultFocusColor);
    bag.WriteProperty(QStringLiteral("IsNumber"), isNumber_, false);
    bag.WriteProperty(QStringLiteral("isChangeColorGetFocus"), isChangeColorGetFocus_, true);
}

// Goes round the Set methods, so loading a layout sends the host no PropertyChanged. A name the
// bag lacks puts that setting back to its default and does not leave it as it was.
void UsrText::ReadProperties(const PropertyBag& bag) {
    applyBackColor(bag.ReadProperty(QStringLiteral("BackColor"), SystemWindowBackground).toUInt());
    applyForeColor(bag.ReadProperty(QStringLiteral("ForeColor"), SystemWindowText).toUInt());
    txtText1_->setEnabled(bag.ReadProperty(QStringLiteral("Enabled"), true).toBool());
    txtText1_->setFont(bag.ReadProperty(QStringLiteral("Font"), hostFont()).value<QFont>());
    applyAppearance(bag.ReadProperty(QStringLiteral("Appearance"), 1).toInt());
    applyAlignment(bag.ReadProperty(QStringLiteral("Alignment"), 0).toInt());
    txtText1_->setText(bag.ReadProperty(QStringLiteral("Text"), QStringLiteral("Text1")).toString());
    isStyle_ = bag.ReadProperty(QStringLiteral("isStyle"), 2).toInt();
    isColorGetFocus_ = bag.ReadProperty(QStringLiteral("isColorGetFocus"), DefaultFocusColor).toUInt();
    isNumber_ = bag.ReadProperty(QStringLiteral("IsNumber"), false).toBool();
    isChangeColorGetFocus_ = bag.ReadProperty(QStringLiteral("isChangeColorGetFocus"), true).toBool();
}

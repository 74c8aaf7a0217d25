#pragma once

#include "ui/PropertyBag.h"

#include <QFont>
#include <QWidget>

class QLineEdit;

// A single-line text box with a focus tint, select-all on focus, Enter as a
// move to the next control and, on request, digits and "." only. Every key
// and mouse event of the inner box reaches the host as a signal; key codes
// are passed by reference, so a host handler may change or cancel the key.
class UsrText : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned DefaultFocusColor = 14608364;  // 0x00DEE7EC

    explicit UsrText(QWidget* parent = nullptr);
    QLineEdit* Inner() const { return txtText1_; }

    // Delegated to the inner box.
    unsigned BackColor() const { return backColor_; }
    void SetBackColor(unsigned New_BackColor);
    unsigned ForeColor() const { return foreColor_; }
    void SetForeColor(unsigned New_ForeColor);
    bool Enabled() const;
    void SetEnabled(bool New_Enabled);
    QFont Font() const;
    void SetFont(const QFont& New_Font);
    int Appearance() const { return appearance_; }
    void SetAppearance(int New_Appearance);
    int Alignment() const { return alignment_; }
    void SetAlignment(int New_Alignment);
    QString Text() const;
    void SetText(const QString& New_Text);

    // The control's own settings.
    int isStyle() const { return isStyle_; }
    void SetisStyle(int New_isStyle);
    unsigned isColorGetFocus() const { return isColorGetFocus_; }
    void SetisColorGetFocus(unsigned New_isColorGetFocus);
    bool isChangeColorGetFocus() const { return isChangeColorGetFocus_; }
    void SetisChangeColorGetFocus(bool New_isChangeColorGetFocus);
    bool isNumber() const { return isNumber_; }
    void SetisNumber(bool vNewValue);

    void WriteProperties(PropertyBag& bag) const;
    void ReadProperties(const PropertyBag& bag);

signals:
    void Click();
    void DblClick();
    void KeyDown(int& KeyCode, int& Shift);
    void KeyPress(int& KeyAscii);
    void KeyUp(int& KeyCode, int& Shift);
    void MouseDown(int Button, int Shift, float X, float Y);
    void MouseMove(int Button, int Shift, float X, float Y);
    void MouseUp(int Button, int Shift, float X, float Y);
    void EnterClick();
    // A setter changed the property of this persisted name.
    void PropertyChanged(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Box;
    friend class Box;
    void applyBackColor(unsigned value);
    void applyForeColor(unsigned value);
    void applyAppearance(int value);
    void applyAlignment(int value);
    void focusGained();
    void focusLost();
    // The key-press step; returns the key as it stands afterwards (0: discarded).
    int characterKey(int keyAscii);
    void textEntered(const QString& text);
    QFont hostFont() const;

    QLineEdit* txtText1_;
    unsigned backColor_;
    unsigned foreColor_;
    int appearance_ = 1;
    int alignment_ = 0;
    int isStyle_ = 2;
    unsigned isColorGetFocus_ = DefaultFocusColor;
    bool isChangeColorGetFocus_ = true;
    bool isNumber_ = false;
    QString textBefore_;  // what a change by the user is measured against
};

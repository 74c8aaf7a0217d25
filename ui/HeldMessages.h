#pragma once

#include <QString>
#include <QStringList>

// While one lives, what the windows would say in a message box of their
// own (ShowWindowMsg) is kept in it instead of shown: for work nobody asked
// for, such as reading again what others changed, which must not stop an
// idle workstation with a box. Inside another one, it keeps them itself.
class HeldMessages {
public:
    HeldMessages();
    ~HeldMessages();
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;

    const QStringList& Texts() const { return texts_; }

    // The one in force, where a message goes instead of its box; none outside.
    static HeldMessages* Current();
    void Hold(const QString& text) { texts_ << text; }

private:
    HeldMessages* outer_;
    QStringList texts_;
};

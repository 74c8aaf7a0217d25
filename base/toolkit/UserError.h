#pragma once

#include <QString>

#include <stdexcept>

// A failure whose text is for the user: shown unchanged, so written for a
// technician, in the interface's language. Each layer throws its own kind.
class UserError : public std::runtime_error {
public:
    explicit UserError(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description) {}
    const QString& Description() const { return description_; }

private:
    QString description_;
};

// What the user reads when a step ran out of memory: the step is undone and
// the window goes on.
inline QString OutOfMemoryText() {
    return QStringLiteral("内存不足,这一步没有完成。请关闭其他窗口或程序后再试。");
}

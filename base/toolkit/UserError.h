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

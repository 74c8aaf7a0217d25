#pragma once

#include <QString>

#include <stdexcept>

// The one error type of the data layer. Its description is shown to the user
// unchanged, so it is written for a technician, in the interface's language.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description) {}
    const QString& Description() const { return description_; }

private:
    QString description_;
};

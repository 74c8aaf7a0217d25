#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

// A control's persisted settings in a host's saved layout: values equal to
// their default are left out, and missing ones read back as the default.
class PropertyBag {
public:
    void WriteProperty(const QString& name, const QVariant& value, const QVariant& defaultValue) {
        if (value != defaultValue)
            entries_.append({name, value});
    }
    QVariant ReadProperty(const QString& name, const QVariant& defaultValue) const {
        for (const auto& entry : entries_)
            if (entry.first == name)
                return entry.second;
        return defaultValue;
    }
    // The names written, in the order they were written.
    QStringList Names() const {
        QStringList names;
        for (const auto& entry : entries_)
            names << entry.first;
        return names;
    }

private:
    QList<QPair<QString, QVariant>> entries_;
};

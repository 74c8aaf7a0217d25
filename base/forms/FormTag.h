#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// The free text every control and window carries (a required-field mark, a
// selection mark, a remembered id), kept as the object's "Tag" property.
inline QString Tag(const QObject* object) {
    return object->property("Tag").toString();
}

inline void SetTag(QObject* object, const QString& text) {
    object->setProperty("Tag", text);
}

/*
 * Turns a cell's value into display text by its stored type: floating-point numbers go through
 * NumberText, integers print in decimal, and binary data shows a fixed label.
 */
#include "data/ValueText.h"

#include "calc/NumberText.h"

QString DisplayText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
        return NumberText(value.toDouble());
    case QMetaType::Float:
        return NumberText(value.toFloat());
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(value.toLongLong());
    case QMetaType::QByteArray:
        return QStringLiteral("(二进制数据)");
    default:
        return value.toString();
    }
}


#include "recordset/ValueText.h"

#include "calc/NumberText.h"

#include <QStringDecoder>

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

bool IsValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

QString Abbreviated(const QString& text) {
    return text.size() > 40 ? text.left(40) + QStringLiteral("…") : text;
}

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

// What the writing child produces in step i, so that the test can tell the
// content of every step apart and recognise a mixture of two.
inline QString ReportTextOf(qint64 step) {
    QString text;
    for (int line = 0; line < 4000; ++line)
        text += QStringLiteral(" %1 次 含沙量 %2\r\n").arg(step).arg(line);
    return text;
}

inline QByteArray ReportBytesOf(qint64 step) {
    QStringEncoder gbk("GBK");
    return gbk(ReportTextOf(step));
}

inline QString SettingsValueOf(qint64 step) {
    return QStringLiteral("/共享/第%1次/Data.mdb").arg(step);
}

// Lines the settings file holds besides the key; a rewrite must keep them,
// the bytes that are not GBK among them.
inline QByteArray SettingsPreamble() {
    return QByteArray("; kept\r\n[Other]\r\nRaw=\x80\xff\r\n[UserDefault]\r\n");
}

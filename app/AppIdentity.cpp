#include "app/AppIdentity.h"

#include <QApplication>
#include <QIcon>

void ApplyApplicationIdentity() {
    QApplication::setApplicationName(QStringLiteral("veradun"));
    QGuiApplication::setDesktopFileName(QLatin1String(kApplicationId));
    // Every window without an icon of its own shows the application's, the
    // frame's children and the dialogs included.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1-%2.png").arg(QLatin1String(kApplicationId)).arg(size),
                     QSize(size, size));
    QApplication::setWindowIcon(icon);
}

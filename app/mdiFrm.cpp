#include "mdiFrm.h"

#include <QMdiArea>

mdiFrm::mdiFrm(QWidget* parent) : QMainWindow(parent), area_(new QMdiArea(this)) {
    setObjectName(QStringLiteral("mdiFrm"));
    setWindowTitle(QStringLiteral("Veradun"));
    area_->setBackground(QColor(0xEF, 0xEF, 0xEF));
    setCentralWidget(area_);
}

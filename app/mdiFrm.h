#pragma once

#include <QMainWindow>

class QMdiArea;

// The frame of the whole program: a multi-document window whose menu opens
// every other window.
class mdiFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit mdiFrm(QWidget* parent = nullptr);
    QMdiArea* InnerArea() const { return area_; }

private:
    QMdiArea* area_;
};

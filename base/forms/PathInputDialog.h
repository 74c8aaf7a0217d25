#pragma once

#include <QDialog>

class QLineEdit;

// The input box for a file's path: the prompt, a box with the suggestion,
// and a "浏览…" button whose file chooser puts its answer into the box.
class PathInputDialog : public QDialog {
    Q_OBJECT
public:
    PathInputDialog(const QString& prompt, const QString& title, const QString& defaultText, const QString& filter,
                    QWidget* parent = nullptr);
    QString Text() const;

private:
    void browse();

    QLineEdit* path_;
    QString filter_;
};

/*
 * Asks for a path that can be typed or picked with a file chooser. The caller runs the dialog and
 * reads Text() after it was accepted; browsing only changes the text in the box, so a picked file
 * still has to be confirmed with OK.
 */
#include "base/forms/PathInputDialog.h"

#include "base/toolkit/Toolkit.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PathInputDialog::PathInputDialog(const QString& prompt, const QString& title, const QString& defaultText,
                                 const QString& filter, QWidget* parent)
    : QDialog(parent), path_(new QLineEdit(defaultText, this)), filter_(filter) {
    setObjectName(QStringLiteral("PathInputDialog"));
    setWindowTitle(title);
    path_->setObjectName(QStringLiteral("txtPath"));
    path_->setMinimumWidth(360);
    auto* browseButton = new QPushButton(QStringLiteral("浏览…"), this);
    browseButton->setObjectName(QStringLiteral("cmdBrowse"));
    // Otherwise Enter in the path box could open the chooser instead of pressing OK.
    browseButton->setAutoDefault(false);
    connect(browseButton, &QPushButton::clicked, this, &PathInputDialog::browse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(path_);
    pathRow->addWidget(browseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(prompt, this));
    layout->addLayout(pathRow);
    layout->addWidget(buttons);
    // With the suggestion selected, the first typed character replaces it.
    path_->selectAll();
}

QString PathInputDialog::Text() const {
    return path_->text();
}

// The chooser starts where the typed path points, as far as that exists,
// else in the home folder, where a user's own files are.
void PathInputDialog::browse() {
    const QString text = path_->text().trimmed();
    const QFileInfo typed(text);
    // The tests run from the closest match outward: for "/data/new.db" with only the folder
    // present the chooser opens in "/data". The empty text comes first, as it names no place to
    // look.
    const QString start = text.isEmpty()               ? QDir::homePath()
                        : typed.exists()               ? typed.absoluteFilePath()
                        : typed.absoluteDir().exists() ? typed.absolutePath()
                                                       : QDir::homePath();
    const QString chosen = TheToolkit().OpenFileDialog(QStringLiteral("选择数据库文件"), start, filter_);
    // A cancelled chooser answers with an empty text, and what was typed stays.
    if (!chosen.isEmpty())
        path_->setText(chosen);
}

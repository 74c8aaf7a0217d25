#pragma once

#include "app/FormCatalog.h"
#include "app/mdiFrm.h"
#include "calculation/frmCalc.h"
#include "tests/support/NamedChild.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>

// The calculation window inside the real frame, opened from the menu, and
// the steps a user takes in it.
class CalcWindow {
public:
    // False (with the test failed) when the window did not open.
    bool Open() {
        frame_ = std::make_unique<mdiFrm>();
        RegisterForms(*frame_);
        frame_->show();
        if (!QTest::qWaitForWindowExposed(frame_.get()))
            return false;
        frame_->findChild<QAction*>("mnusj")->trigger();
        calc_ = qobject_cast<frmCalc*>(frame_->OpenChild("mnusj"));
        return calc_ != nullptr;
    }
    void Close() {
        frame_.reset();
        calc_ = nullptr;
    }
    frmCalc* Calc() const { return calc_; }
    mdiFrm* Frame() const { return frame_.get(); }

    template <typename T>
    T* Control(const char* name) const {
        return NamedChild<T>(calc_, name);
    }
    // What a pick by the user sends, even of the entry already shown.
    void Choose(const char* comboName, const QString& entry) const {
        auto* combo = Control<QComboBox>(comboName);
        const int index = combo->findText(entry);
        if (index < 0)
            qFatal("no entry %s in %s", qPrintable(entry), comboName);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    void PickRow(const char* gridName, int row, int column = 1) const {
        auto* grid = Control<QTableView>(gridName);
        grid->setCurrentIndex(grid->model()->index(row, column));
    }
    void Click(const char* buttonName) const { Control<QPushButton>(buttonName)->click(); }

private:
    std::unique_ptr<mdiFrm> frame_;
    frmCalc* calc_ = nullptr;
};

#include "ui/RecordsetBindings.h"

#include "base/forms/Twips.h"
#include "ui/Attempt.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>

FieldBinding::FieldBinding(QLineEdit* box, const QString& fieldName, BindingErrorHandler onError, QObject* parent)
    : QObject(parent), box_(box), fieldName_(fieldName), onError_(std::move(onError)) {
    connect(box_, &QLineEdit::textEdited, this, &FieldBinding::edited);
}

void FieldBinding::SetRecordset(Recordset* recordset) {
    for (const auto& link : links_)
        disconnect(link);
    links_.clear();
    recordset_ = recordset;
    if (recordset) {
        links_ << connect(recordset, &Recordset::CurrentRowChanged, this, &FieldBinding::refresh);
        links_ << connect(recordset, &Recordset::RowsReset, this, &FieldBinding::refresh);
        links_ << connect(recordset, &Recordset::RowChanged, this, [this](int row) {
            if (recordset_ && row == recordset_->CurrentRow())
                refresh();
        });
    }
    refresh();
}

void FieldBinding::refresh() {
    if (applying_)
        return;  // the box already shows what the user typed
    QString text;
    if (recordset_ && recordset_->IsOpen()) {
        const int row = recordset_->CurrentRow();
        // A field the set does not have shows nothing.
        FailureOf([&] {
            if (row >= 0)
                text = recordset_->TextAt(row, recordset_->FieldIndex(fieldName_));
        });
    }
    box_->setText(text);
}

void FieldBinding::edited(const QString& text) {
    if (!recordset_)
        return;
    applying_ = true;
    const QString failure = FailureOf([&] { recordset_->Fields(fieldName_).SetValue(text); });
    applying_ = false;
    if (failure.isEmpty())
        return;
    refresh();
    if (onError_)
        onError_(failure);
}

GridBinding::GridBinding(QTableView* view, BindingErrorHandler onError, QObject* parent)
    : QObject(parent), view_(view), onError_(std::move(onError)) {
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->horizontalHeader()->setDefaultSectionSize(TwipsToPixels(900));
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->setModel(&model_);
    connect(&model_, &RecordsetModel::CurrentRowChanged, this, &GridBinding::followRecordset);
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, &GridBinding::followView);
    viewport_ = view_->viewport();
    viewport_->installEventFilter(this);
}

bool GridBinding::eventFilter(QObject* watched, QEvent* event) {
    // Compared by address only: events still come while the view is destroyed.
    if (!holding_ || watched != viewport_)
        return false;
    // A click would select the row under it even when the move is refused.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

void GridBinding::SetRecordset(Recordset* recordset) {
    // Binding a source is not a move by the user: CurrentCellChanged stays quiet.
    binding_ = true;
    model_.SetRecordset(recordset);
    binding_ = false;
}

bool GridBinding::HasCurrentRow() const {
    return model_.Source() && model_.Source()->CurrentRow() >= 0;
}

QString GridBinding::CurrentText(int position) const {
    Recordset* recordset = model_.Source();
    if (!recordset || recordset->CurrentRow() < 0 || position >= recordset->FieldCount())
        return QString();
    return recordset->TextAt(recordset->CurrentRow(), position);
}

void GridBinding::followRecordset(int row) {
    syncing_ = true;
    const int column = qMax(0, view_->currentIndex().column());
    // A freshly bound grid shows no current cell: the user's first click on
    // any cell, the first row's included, is then a change the window hears of.
    // The selection follows as for a plain move: a view asked to move while
    // Ctrl is held (Ctrl+Up is the first record) would otherwise add the new
    // row to the old one's selection.
    if (!binding_ && row >= 0 && row < model_.rowCount())
        view_->selectionModel()->setCurrentIndex(
            model_.index(row, qMin(column, model_.columnCount() - 1)),
            QItemSelectionModel::ClearAndSelect |
                (view_->selectionBehavior() == QAbstractItemView::SelectRows ? QItemSelectionModel::Rows
                                                                             : QItemSelectionModel::NoUpdate));
    else
        view_->selectionModel()->clearCurrentIndex();
    syncing_ = false;
    if (!binding_)
        emit CurrentCellChanged();
}

void GridBinding::followView(const QModelIndex& current, const QModelIndex& previous) {
    if (syncing_)
        return;
    Recordset* recordset = model_.Source();
    if (recordset && current.isValid() && current.row() != recordset->CurrentRow()) {
        if (holding_) {
            // Once the grid has finished its own move (and selection), put it back.
            QMetaObject::invokeMethod(
                this, [this] { followRecordset(model_.Source() ? model_.Source()->CurrentRow() : -1); },
                Qt::QueuedConnection);
            return;
        }
        if (const QString failure = FailureOf([&] { recordset->SetAbsolutePosition(current.row() + 1); });
            !failure.isEmpty()) {
            // The row could not be left (its change was refused): stay on it.
            followRecordset(recordset->CurrentRow());
            if (onError_)
                onError_(failure);
        }
        return;  // followRecordset has announced the change
    }
    if (current.row() != previous.row() || current.column() != previous.column())
        emit CurrentCellChanged();
}

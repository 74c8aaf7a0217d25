#pragma once

#include "recordset/Recordset.h"
#include "recordset/RecordsetModel.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QLineEdit;
class QTableView;

// Shown to the user when a bound control cannot hand its change to the
// record set (for instance typing while there is no current row).
using BindingErrorHandler = std::function<void(const QString& description)>;

// A text box bound to one field of a record set's current row: it shows the
// value and every edit by the user becomes a pending change of that row.
class FieldBinding : public QObject {
    Q_OBJECT
public:
    FieldBinding(QLineEdit* box, const QString& fieldName, BindingErrorHandler onError, QObject* parent = nullptr);
    void SetRecordset(Recordset* recordset);

private:
    void refresh();
    void edited(const QString& text);

    QLineEdit* box_;
    QString fieldName_;
    BindingErrorHandler onError_;
    QPointer<Recordset> recordset_;
    QList<QMetaObject::Connection> links_;
    bool applying_ = false;
};

// A table view over a record set, its current cell kept in step with the
// record set's current row both ways. The grid does not edit its cells:
// every change goes through bound fields and the record set.
class GridBinding : public QObject {
    Q_OBJECT
public:
    GridBinding(QTableView* view, BindingErrorHandler onError, QObject* parent = nullptr);
    // nullptr unbinds the grid (its data source becomes none).
    void SetRecordset(Recordset* recordset);
    Recordset* Source() const { return model_.Source(); }
    // Display text at a column position of the grid's current row; "" when none.
    QString CurrentText(int position) const;
    bool HasCurrentRow() const;
    // While held, a click or key in the grid does not change the record set's
    // current row: clicks are not taken, and a key's move is put back.
    void HoldCurrentRow(bool hold) { holding_ = hold; }

signals:
    // The grid's current row or column changed while a source was bound
    // (not by binding a new source).
    void CurrentCellChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followRecordset(int row);
    void followView(const QModelIndex& current, const QModelIndex& previous);

    QTableView* view_;
    QObject* viewport_;
    RecordsetModel model_;
    BindingErrorHandler onError_;
    bool syncing_ = false;
    bool binding_ = false;
    bool holding_ = false;
};

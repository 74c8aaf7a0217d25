#pragma once

#include "recordset/Recordset.h"

#include <QAbstractTableModel>
#include <QPointer>

// A table view's window onto a record set: one column per field, headed by
// the field name, cells showing the fields' display texts. The view asks only
// for the rows it shows, so a large table costs nothing extra here.
class RecordsetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordsetModel(QObject* parent = nullptr);

    // nullptr makes the view empty ("data source none").
    void SetRecordset(Recordset* recordset);
    Recordset* Source() const { return recordset_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The record set's current row changed (-1: none), whatever moved it.
    void CurrentRowChanged(int row);

private:
    QPointer<Recordset> recordset_;
    QList<QMetaObject::Connection> links_;
};

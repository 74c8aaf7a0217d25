/*
 * Feeds a table view from a record set: the set's signals become model notifications, and the
 * view's questions are answered from the set at the moment they are asked, with no cell kept here.
 * SetRecordset swaps the source inside one model reset and holds the signal links for as long as
 * that source stays. A missing or closed set counts as zero rows and columns, which data and
 * headerData rely on for their bounds.
 */
#include "recordset/RecordsetModel.h"

RecordsetModel::RecordsetModel(QObject* parent) : QAbstractTableModel(parent) {}

void RecordsetModel::SetRecordset(Recordset* recordset) {
    beginResetModel();
    // Without this the previous set would go on announcing its rows to the view, and its
    // destruction would detach the new one.
    for (const auto& link : links_)
        disconnect(link);
    links_.clear();
    recordset_ = recordset;
    if (recordset) {
        links_ << connect(recordset, &Recordset::RowsReset, this, [this] {
            beginResetModel();
            endResetModel();
        });
        links_ << connect(recordset, &Recordset::RowInserted, this, [this](int row) {
            beginInsertRows(QModelIndex(), row, row);
            endInsertRows();
        });
        links_ << connect(recordset, &Recordset::RowRemoved, this, [this](int row) {
            beginRemoveRows(QModelIndex(), row, row);
            endRemoveRows();
        });
        links_ << connect(recordset, &Recordset::RowChanged, this,
                          [this](int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); });
        links_ << connect(recordset, &Recordset::CurrentRowChanged, this, &RecordsetModel::CurrentRowChanged);
        links_ << connect(recordset, &QObject::destroyed, this, [this] { SetRecordset(nullptr); });
    }
    endResetModel();
    // Sent after the reset, so that a receiver selecting the row finds the new rows in place.
    emit CurrentRowChanged(recordset && recordset->IsOpen() ? recordset->CurrentRow() : -1);
}

int RecordsetModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !recordset_ || !recordset_->IsOpen())
        return 0;
    return recordset_->RowCount();
}

int RecordsetModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || !recordset_ || !recordset_->IsOpen())
        return 0;
    return recordset_->FieldCount();
}

QVariant RecordsetModel::data(const QModelIndex& index, int role) const {
    // rowCount() is 0 for a closed set, so TextAt is not reached then.
    if (role != Qt::DisplayRole || !index.isValid() || !recordset_ || index.row() >= rowCount())
        return QVariant();
    return recordset_->TextAt(index.row(), index.column());
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QVariant();
    // Row 0 is headed 1, as AbsolutePosition counts.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (!recordset_ || section >= columnCount())
        return QVariant();
    return recordset_->FieldName(section);
}

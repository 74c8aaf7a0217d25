#pragma once

#include "db/CellStore.h"
#include "db/DbSession.h"
#include "recordset/Chunked.h"
#include "recordset/Recordset.h"
#include "recordset/RowOrder.h"

#include <QString>
#include <QVariant>

#include <map>
#include <vector>

// How a record set keeps its rows; only the record set's own sources see
// it. Rows live in storage slots that never move; order maps the walk's
// positions (the "rows" of the interface) to them. A slot's bookmark is
// bookmarkBase + slot, so bookmarks stay unique across fetches.
struct Recordset::Storage {
    struct Field {
        QString name;
        QString column;  // name in the base table
        ValueType type = ValueType::Any;
    };
    struct RowMeta {
        qint64 key = 0;  // the row key's value
        bool isNew = false;
        bool dirty = false;  // it has an entry in changes
    };
    using PendingValues = std::map<int, QVariant>;  // column -> value typed

    const PendingValues* pendingOf(int slot) const {
        if (!meta[slot].dirty)
            return nullptr;
        const auto found = changes.find(slot);
        return found == changes.end() ? nullptr : &found->second;
    }

    std::vector<Field> fields;
    std::vector<int> everyColumn;  // 0 .. FieldCount() - 1, for binding a whole row
    CellStore cells;
    Chunked<RowMeta> meta;
    RowOrder order;
    std::map<int, PendingValues> changes;  // by slot, in walk order: every row an UpdateBatch writes
    qint64 bookmarkBase = 1;
};

// A row to write: its slot and its new values.
struct Recordset::Change {
    int slot;
    const Storage::PendingValues* pending;
};

inline int Recordset::rowCount() const {
    return storage_->order.count();
}

inline int Recordset::fieldCount() const {
    return static_cast<int>(storage_->fields.size());
}

inline int Recordset::slotOf(int row) const {
    return storage_->order.slotAt(row);
}

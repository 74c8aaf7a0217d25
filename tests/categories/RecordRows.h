#pragma once

#include "categories/CategoryWrites.h"
#include "schema/Schema.h"

#include <QString>

// What a category write did to the coefficient records, read from a file
// through a fixture's scalar(sql): the 类别 of every record by ID, and the
// table's history rows in order as 操作:ID:类别.

// A category list's tables as its window names them.
inline CategoryTables TablesOf(const QString& categoryTable) {
    if (categoryTable == Schema::SedimentCategories())
        return {categoryTable, Schema::SedimentCategoryName(), Schema::SedimentRecords()};
    return {categoryTable, Schema::WaterTempCategoryName(), Schema::WaterTempRecords()};
}

template <typename Database>
QString RecordCategories(const Database& db, const QString& recordTable) {
    return db.scalar(
        QStringLiteral("SELECT coalesce(group_concat(类别, ' '), '') FROM (SELECT 类别 FROM %1 ORDER BY ID)")
            .arg(recordTable));
}

template <typename Database>
QString HistoryRows(const Database& db, const QString& recordTable) {
    return db.scalar(QStringLiteral("SELECT coalesce(group_concat(操作 || ':' || ID || ':' || 类别, ' '), '') "
                                    "FROM (SELECT * FROM %1历史 ORDER BY 历史ID)")
                         .arg(recordTable));
}

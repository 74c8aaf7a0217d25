/*
 * Holds the column layout of the four main tables and hands out the schema script as text.
 */
#include "Schema.h"

#include "schema_sql.h"

const std::vector<TableDescription>& DatabaseTables() {
    // Counted from 0, 类别 and 名称 stand at 1 and 2, and the coefficients begin at 3: A in 泥沙, K in
    // 水温.
    static const std::vector<TableDescription> tables = {
        {QStringLiteral("tblClass"), {QStringLiteral("id"), QStringLiteral("泥沙名称")}},
        {QStringLiteral("tblSubject"), {QStringLiteral("id"), QStringLiteral("水温")}},
        {QStringLiteral("泥沙"),
         {QStringLiteral("ID"), QStringLiteral("类别"), QStringLiteral("名称"), QStringLiteral("A"),
          QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("K"), QStringLiteral("P"),
          QStringLiteral("U")},
         1,
         3},
        {QStringLiteral("水温"),
         {QStringLiteral("ID"), QStringLiteral("类别"), QStringLiteral("名称"), QStringLiteral("K"),
          QStringLiteral("D")},
         1,
         3},
    };
    return tables;
}

QString SchemaSql() {
    return QString::fromUtf8(kSchemaSql);
}

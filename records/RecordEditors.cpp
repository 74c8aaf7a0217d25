/*
 * Defines two record editing windows purely as data: each constructor builds a description and
 * hands it to the RecordEditor base, adding no behaviour of its own. A new column or a moved field
 * is therefore a change to a description here.
 */
#include "records/RecordEditors.h"

#include "schema/Schema.h"

namespace {

RecordEditorDescription sediment() {
    // Values are matched by position, so swapping two neighbours of the same type, such as the
    // last two integers, still compiles. The query's trailing space keeps the table name apart
    // from "from".
    return {QStringLiteral("frm泥沙"),
            QStringLiteral("泥沙"),
            QStringLiteral("select * from ") + Schema::SedimentRecords(),
            Schema::SedimentRecords(),
            {{0, Schema::RecordId(), QStringLiteral("ID:"), 60, 3375},
             {1, QStringLiteral("A"), QStringLiteral("A:"), 380, 3375},
             {2, QStringLiteral("B"), QStringLiteral("B:"), 700, 3375},
             {3, QStringLiteral("C"), QStringLiteral("C:"), 1020, 3375},
             {4, QStringLiteral("K"), QStringLiteral("K:"), 1340, 3375},
             {5, QStringLiteral("P"), QStringLiteral("P:"), 1660, 3375},
             {6, QStringLiteral("U"), QStringLiteral("U:"), 1980, 3375},
             {7, Schema::RecordCategory(), QStringLiteral("类别:"), 2300, 3135},
             {8, Schema::RecordName(), QStringLiteral("名称:"), 2620, 3375}},
            QStringLiteral("comSubject"),
            QRect(2040, 2280, 3375, 300),
            2940,
            1300};
}

// Indexes jump from 2 to 7, so category and name carry the same numbers, 7 and 8, as in
// sediment(); an index is not a position in this list.
RecordEditorDescription waterTemperature() {
    return {QStringLiteral("frm水温"),
            QStringLiteral("水温"),
            QStringLiteral("select * from ") + Schema::WaterTempRecords(),
            Schema::WaterTempRecords(),
            {{0, Schema::RecordId(), QStringLiteral("ID:"), 60, 3375},
             {1, QStringLiteral("K"), QStringLiteral("K:"), 380, 3375},
             {2, QStringLiteral("D"), QStringLiteral("D:"), 700, 3375},
             {7, Schema::RecordCategory(), QStringLiteral("类别:"), 1095, 3255},
             {8, Schema::RecordName(), QStringLiteral("名称:"), 1425, 3375}},
            QStringLiteral("ComClass"),
            QRect(2040, 1080, 3495, 300),
            2100,
            2145};
}

}  // namespace

frm泥沙::frm泥沙(QWidget* parent) : RecordEditor(sediment(), parent) {}

frm水温::frm水温(QWidget* parent) : RecordEditor(waterTemperature(), parent) {}

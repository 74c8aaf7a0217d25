#include "DbPreparation.h"

#include "Schema.h"
#include "Sqlite.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char* const kSampleSql = R"SQL(
INSERT INTO tblClass (id, 泥沙名称) VALUES (1, '黄河'), (2, '长江');
INSERT INTO tblSubject (id, 水温) VALUES (1, '河道'), (2, '水库');
INSERT INTO 泥沙 (类别, 名称, A, B, C, K, P, U) VALUES
    ('黄河', '1号传感器', 2400, 300, 250, 5, 0.8, 1),
    ('黄河', '2号传感器', 2300, 280, 240, 4, 0.85, 1.02),
    ('长江', '3号传感器', 2500, 310, 260, 6, 0.75, 1);
INSERT INTO 水温 (类别, 名称, K, D) VALUES
    ('河道', '1号探头', 5, 100),
    ('河道', '2号探头', 4.5, 102.5),
    ('水库', '3号探头', 6, 98);
)SQL";

bool tableExists(const SqliteDatabase& db, const QString& table) {
    SqliteStatement query(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
    query.bind(1, table);
    return query.step();
}

QStringList problemsOf(const TableDescription& table, const QStringList& actual) {
    QStringList problems;
    for (int position = 0; position < table.columns.size(); ++position) {
        const QString& wanted = table.columns[position];
        const int found = actual.indexOf(wanted);
        if (found < 0) {
            problems << QStringLiteral("表 %1 缺少列 %2").arg(table.name, wanted);
            continue;
        }
        const bool swappable = position == table.swappablePosition || position == table.swappablePosition + 1;
        const bool inPlace = found == position ||
                             (swappable && (found == table.swappablePosition ||
                                            found == table.swappablePosition + 1));
        if (!inPlace)
            problems << QStringLiteral("表 %1 的列 %2 应在第 %3 位,实际在第 %4 位")
                            .arg(table.name, wanted)
                            .arg(position)
                            .arg(found);
    }
    return problems;
}

QStringList untypedCoefficients(const SqliteDatabase& db, const TableDescription& table) {
    QStringList problems;
    if (table.firstCoefficient < 0)
        return problems;
    const QStringList coefficients = table.columns.mid(table.firstCoefficient);
    SqliteStatement info(db, QStringLiteral("SELECT name, type FROM pragma_table_info(?1)"));
    info.bind(1, table.name);
    while (info.step()) {
        const QString name = info.value(0).toString();
        const QString type = info.value(1).toString();
        if (coefficients.contains(name) && type.compare(QLatin1String("REAL"), Qt::CaseInsensitive) != 0)
            problems << QStringLiteral("表 %1 的系数列 %2 应为 REAL 类型,实际声明为“%3”").arg(table.name, name, type);
    }
    return problems;
}

}  // namespace

namespace DbPreparation {

void Init(const QString& path, bool sample) {
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        throw DbError(QStringLiteral("“%1”已经存在,不会覆盖。").arg(path));
    if (!info.absoluteDir().exists())
        throw DbError(QStringLiteral("文件夹“%1”不存在。").arg(info.absolutePath()));
    SqliteDatabase db(path, SqliteDatabase::Mode::Create);
    db.exec(QStringLiteral("BEGIN"));
    db.exec(SchemaSql());
    if (sample)
        db.exec(QString::fromUtf8(kSampleSql));
    db.exec(QStringLiteral("COMMIT"));
}

QStringList Check(const QString& path) {
    const SqliteDatabase db = OpenExistingDatabase(path, SqliteDatabase::Mode::ReadOnly);
    QStringList problems;
    for (const TableDescription& table : DatabaseTables()) {
        if (!tableExists(db, table.name)) {
            problems << QStringLiteral("缺少表 %1").arg(table.name);
            continue;
        }
        problems << problemsOf(table, ColumnNames(db, table.name)) << untypedCoefficients(db, table);
    }
    return problems;
}

}  // namespace DbPreparation

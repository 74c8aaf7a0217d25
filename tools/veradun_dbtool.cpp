// Prepares and checks databases, a Data.mdb file or the tables on a server:
//   veradun-dbtool init [--sample] PATH|URI
//   veradun-dbtool check PATH|URI
//   veradun-dbtool copy SOURCE TARGET
#include "DbCopy.h"
#include "DbError.h"
#include "DbPreparation.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

int usage(QTextStream& err) {
    err << "用法: veradun-dbtool init [--sample] PATH|URI\n"
           "      veradun-dbtool check PATH|URI\n"
           "      veradun-dbtool copy SOURCE TARGET   (SOURCE、TARGET 为 PATH 或 URI;TARGET 须已 init 且为空)\n"
           "URI: postgresql://服务器/数据库(密码由 ~/.pgpass 或 PGPASSWORD 提供)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage(err);
    const QString command = args.takeFirst();
    try {
        if (command == QLatin1String("init")) {
            const bool sample = args.removeAll(QStringLiteral("--sample")) > 0;
            if (args.size() != 1)
                return usage(err);
            DbPreparation::Init(args.first(), sample);
            out << "已创建 " << args.first() << "\n";
            return 0;
        }
        if (command == QLatin1String("check")) {
            if (args.size() != 1)
                return usage(err);
            const QStringList problems = DbPreparation::Check(args.first());
            for (const QString& problem : problems)
                out << problem << "\n";
            if (problems.isEmpty())
                out << "正常: " << args.first() << "\n";
            return problems.isEmpty() ? 0 : 1;
        }
        if (command == QLatin1String("copy")) {
            if (args.size() != 2)
                return usage(err);
            DbPreparation::Copy(args[0], args[1], [&](const QString& table, qint64 done, qint64 total) {
                err << "表 " << table << ": " << done << "/" << total << "\n";
                err.flush();
            });
            out << "已复制 " << args[0] << " → " << args[1] << "\n";
            return 0;
        }
    } catch (const DbError& error) {
        err << "错误: " << error.Description() << "\n";
        return 1;
    }
    return usage(err);
}

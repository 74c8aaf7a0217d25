// Prepares and checks databases, a Data.mdb file or the tables on a server:
//   veradun-dbtool init [--sample] PATH|URI
//   veradun-dbtool check PATH|URI
#include "DbPreparation.h"
#include "DbError.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

int usage(QTextStream& err) {
    err << "用法: veradun-dbtool init [--sample] PATH|URI\n"
           "      veradun-dbtool check PATH|URI\n"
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
    } catch (const DbError& error) {
        err << "错误: " << error.Description() << "\n";
        return 1;
    }
    return usage(err);
}

// Prepares and checks databases, a Data.mdb file or the tables on a server:
//   veradun-dbtool init [--sample] PATH|URI
//   veradun-dbtool check PATH|URI
//   veradun-dbtool upgrade PATH|URI
//   veradun-dbtool grant|revoke URI ROLE USER
//   veradun-dbtool copy SOURCE TARGET
//   veradun-dbtool import JETFILE TARGET
//   veradun-dbtool measure DATABASE 泥沙|水温 ID [--device URI] [--output FILE]
//   veradun-dbtool measure DATABASE 泥沙|水温 ID --device URI --every DURATION [--count N]
//   veradun-dbtool station CONFIG
//   veradun-dbtool export-csv DATABASE 泥沙|水温|测量记录|率定记录 [--output FILE]
//   veradun-dbtool import-csv DATABASE 泥沙|水温 FILE [--yes] [--add-categories]
//   veradun-dbtool calibrate DATABASE 泥沙|水温 STANDARDS.csv [--blank A] [--u U] [--threshold P]
//                  [--record ID | --new 类别/名称] [--reason TEXT] [--yes] [--json] [--certificate FILE.pdf]
//   veradun-dbtool due DATABASE [--within DAYS] [--json]
//   veradun-dbtool check-standard DATABASE 泥沙|水温 ID --known VALUE (--voltage V | --device URI [--readings N])
//   veradun-dbtool rezero DATABASE ID (--voltage V | --device URI [--readings N]) --reason TEXT [--yes]
//   veradun-dbtool register-external DATABASE 泥沙|水温 ID --date YYYY-MM-DD --certificate NO --by LAB
//   veradun-dbtool recompute DATABASE 测量ID (--record ID | --version 历史ID) [--yes]
#include "base/settings/SafeFile.h"
#include "base/toolkit/UserError.h"
#include "calc/CalibrationFit.h"
#include "calc/MeasurementRun.h"
#include "calc/NumberText.h"
#include "calc/RandomSource.h"
#include "calc/ReportFile.h"
#include "calibrations/CalibrationCsv.h"
#include "calibrations/CalibrationEvents.h"
#include "calibrations/CalibrationRecords.h"
#include "calibrations/StandardsCsv.h"
#include "certificates/CalibrationCertificate.h"
#include "csv/Csv.h"
#include "csv/CsvImport.h"
#include "csv/QueryCsv.h"
#include "db/DbError.h"
#include "db/DbSession.h"
#include "db/SqlCommon.h"
#include "devices/DeviceSetting.h"
#include "devices/VoltageReader.h"
#include "history/HistoryRecorder.h"
#include "history/Workstation.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "recordset/ValueText.h"
#include "runlog/MeasurementLog.h"
#include "runlog/Recompute.h"
#include "runlog/RunCsv.h"
#include "schema/Schema.h"
#include "station/SlotTimes.h"
#include "station/StationConfig.h"
#include "station/StationLoop.h"
#include "tools/CalibrationReport.h"
#include "tools/DbCopy.h"
#include "tools/DbPreparation.h"
#include "tools/JetImport.h"
#include "validity/StandardCheck.h"
#include "validity/ValidityReader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QSysInfo>
#include <QTextStream>

#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <new>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The text goes to whichever stream is passed, so it serves both as a complaint on standard error
// and as the answer to --help. The 2 it returns is handed on by the commands as their exit code,
// which keeps a wrongly typed command line apart from 1, a command that was understood and failed.
int usage(QTextStream& err) {
    err << "用法: veradun-dbtool init [--sample] PATH|URI\n"
           "      veradun-dbtool check PATH|URI\n"
           "      veradun-dbtool upgrade PATH|URI   "
           "(为旧数据库添加修改历史表、测量记录表、率定记录表、率定规则表和率定检查表,\n"
           "                                             以及后来添加的列;服务器上还添加角色和修改通知)\n"
           "      veradun-dbtool grant URI ROLE USER    (把此数据库的角色授予服务器上的登录用户)\n"
           "      veradun-dbtool revoke URI ROLE USER   (收回用户的角色)\n"
           "                                             (ROLE: veradun_read 只读,veradun_edit 修改系数记录,\n"
           "                                             veradun_admin 还可删除记录、修改类别)\n"
           "      veradun-dbtool copy SOURCE TARGET   (SOURCE、TARGET 为 PATH 或 URI;TARGET 须已 init 且为空)\n"
           "      veradun-dbtool import JETFILE TARGET   (把旧版程序的 Access 数据库转换为新数据库;\n"
           "                                             TARGET 为新文件,或表为空的 URI)\n"
           "      veradun-dbtool measure DATABASE 泥沙|水温 ID [--device URI] [--output FILE] [--require-valid]\n"
           "                                             (用该记录的系数测量一次,打印报告;没有 --device 时为模拟测量;\n"
           "                                             --output 另存为 GBK 文件)\n"
           "      veradun-dbtool export-csv DATABASE 泥沙|水温|测量记录|率定记录 [--output FILE]\n"
           "                                             (把表的全部记录按 ID 顺序导出为 CSV,写到标准输出或 FILE;\n"
           "                                             测量记录每个读数一行,率定记录每个率定点一行)\n"
           "      veradun-dbtool import-csv DATABASE 泥沙|水温 FILE [--yes] [--add-categories]\n"
           "                                             (按类别和名称把 CSV 文件与表中记录对照,打印新增、修改和\n"
           "                                             拒绝的行;只有加 --yes 才写入;--add-categories 添加文件中\n"
           "                                             新的类别,否则这些类别的新记录被拒绝。退出码:0 没有拒绝的行,\n"
           "                                             1 出错、什么也没写,3 有拒绝的行(加 --yes 时其余的行已写入))\n"
           "      veradun-dbtool calibrate DATABASE 泥沙|水温 STANDARDS.csv [--blank A|auto] [--u U]\n"
           "                                             [--threshold P|auto] [--record ID | --new 类别/名称]\n"
           "                                             [--reason 原因] [--yes] [--json] [--certificate FILE.pdf]\n"
           "                                             (由标准样拟合系数并打印;STANDARDS.csv 有 已知值 和 电压 "
           "两列,\n"
           "                                             可有 读数次数、电压标准差、使用;--record 时 A、P、U "
           "默认取该记录的,\n"
           "                                             auto 表示 A 取已知值为 0 的标准样的平均电压、P 自动搜索;\n"
           "                                             --threshold 0 只用一段;只有加 --yes 才保存,须有 --reason 和\n"
           "                                             --record 或 --new;--json 以 JSON 打印;--certificate 写出\n"
           "                                             率定证书 PDF)\n"
           "      veradun-dbtool measure … --require-valid   (率定状态不是 有效 或 即将到期 时不测量,退出码 4)\n"
           "      veradun-dbtool measure DATABASE 泥沙|水温 ID --device URI --every DURATION [--count N]\n"
           "                                             (按时钟对齐的时段定时测量,如 --every 10min 在 :00、:10…;\n"
           "                                             每个时段记入测站记录;--count 测量 N 个时段后结束)\n"
           "      veradun-dbtool station CONFIG   (按配置文件无人值守定时测量,SIGTERM 或 Ctrl+C 结束)\n"
           "      veradun-dbtool due DATABASE [--within DAYS] [--json]\n"
           "                                             (列出过期、检查不合格、未率定或 DAYS 天内(默认 30)到期的\n"
           "                                             记录;有过期或检查不合格的记录时退出码为 5)\n"
           "      veradun-dbtool check-standard DATABASE 泥沙|水温 ID --known VALUE\n"
           "                                             (--voltage V | --device URI [--readings N]) [--note TEXT] "
           "[--yes]\n"
           "                                             (用标准样检查记录的系数;加 --yes 保存到率定检查;\n"
           "                                             退出码:0 合格,3 不合格)\n"
           "      veradun-dbtool rezero DATABASE ID (--voltage V | --device URI [--readings N]) --reason TEXT\n"
           "                                             [--note TEXT] [--yes]   (泥沙记录重新调零:A 改为清水电压)\n"
           "      veradun-dbtool register-external DATABASE 泥沙|水温 ID --date YYYY-MM-DD --certificate NO --by LAB\n"
           "                                             [--note TEXT]   (登记外部率定)\n"
           "      veradun-dbtool recompute DATABASE 测量ID (--record ID | --version 历史ID) [--yes]\n"
           "                                             (用其他系数重算一次测量的读数;加 --yes 另存为来源 重算 "
           "的测量记录)\n"
           "设备 URI: modbus-tcp://主机:端口?unit=1&function=4&register=0&format=float32&order=ABCD&scale=1&offset=0\n"
           "          modbus-rtu:///dev/ttyUSB0?baud=9600&parity=N&data=8&stop=1&unit=1&…\n"
           "URI: postgresql://服务器/数据库(密码由 ~/.pgpass 或 PGPASSWORD 提供)\n";
    return 2;
}

using Arguments = QStringList;

// The arguments are copied because the option is taken out of them: --sample may stand before or
// after the target, and whatever is left must be the target alone.
int init(const Arguments& given, QTextStream& out, QTextStream& err) {
    Arguments args = given;
    const bool sample = args.removeAll(QStringLiteral("--sample")) > 0;
    if (args.size() != 1)
        return usage(err);
    // False is no failure: the database has been made and only its roles and rights are missing.
    // The exit code therefore stays 0, and the note goes to standard error, apart from the result.
    const bool withRights = DbPreparation::Init(args.first(), sample);
    out << "已创建 " << args.first() << "\n";
    if (!withRights)
        err << "注意: 没有设置权限:此登录不能创建角色(没有 CREATEROLE 权限),此数据库的角色没有创建,"
               "CONNECT 权限保持原样,表暂时只有它们的所有者能用。服务器的管理员以后可用自己的用户运行 "
               "veradun-dbtool upgrade URI(此数据库的地址)添加角色和权限。\n";
    return 0;
}

// What a database without these tables does not keep: "修改历史、测量记录和率定记录".
QString keptWithout(const QStringList& missing) {
    // The list must not be empty, for takeLast() below needs an element; check() calls this only
    // after testing that tables are missing. Two tables can lead to the same text, which is then
    // named once.
    QStringList what;
    for (const QString& table : missing)
        if (const QString kept = KeptInOptionalTable(table); !what.contains(kept))
            what << kept;
    // The last text is split off so that the others are joined with "、" and only the last with
    // "和". Three texts X, Y, Z become "X、Y和Z"; a single one leaves the list empty and is returned
    // by itself.
    const QString last = what.takeLast();
    return what.isEmpty() ? last : what.join(QStringLiteral("、")) + QStringLiteral("和") + last;
}

// Two grades of finding: anything in Check()'s list ends the command with 1 and nothing further is
// looked at, while what follows the "正常" line is advice about a database that works, and leaves
// the exit code at 0.
int check(const Arguments& args, QTextStream& out, QTextStream& err) {
    if (args.size() != 1)
        return usage(err);
    const QStringList problems = DbPreparation::Check(args.first());
    for (const QString& problem : problems)
        out << problem << "\n";
    if (!problems.isEmpty())
        return 1;
    out << "正常: " << args.first() << "\n";
    if (const QStringList missing = DbPreparation::MissingOptional(args.first()); !missing.isEmpty())
        out << "不保存" << keptWithout(missing) << "(缺少表 " << missing.join(QStringLiteral("、"))
            << "),可用 veradun-dbtool upgrade 添加。\n";
    // One line for each entry, unlike the tables around it, which are joined into one sentence.
    for (const QString& columns : DbPreparation::MissingColumns(args.first()))
        out << columns << " 还没有(后来添加的列,此前的记录为空),可用 veradun-dbtool upgrade 添加。\n";
    if (const QStringList unnoticed = DbPreparation::MissingNotices(args.first()); !unnoticed.isEmpty())
        out << "表 " << unnoticed.join(QStringLiteral("、"))
            << " 的修改不会通知其他工作站(缺少通知触发器),可用 veradun-dbtool upgrade 添加。\n";
    if (const QStringList unstamped = DbPreparation::MissingStamps(args.first()); !unstamped.isEmpty())
        out << "表 " << unstamped.join(QStringLiteral("、"))
            << " 的新行不由服务器记录写入的角色和时间(缺少服务器记录触发器),可用 veradun-dbtool upgrade 添加。\n";
    if (DbPreparation::ConnectOpenToEveryone(args.first()))
        out << "服务器上的任何用户都能连接此数据库(CONNECT 权限授予了 PUBLIC),可用 veradun-dbtool upgrade "
               "只留给 Veradun 的角色。\n";
    if (const QStringList beyond = DbPreparation::RightsReachingBeyond(args.first()); !beyond.isEmpty())
        out << "角色 " << beyond.join(QStringLiteral("、"))
            << " 不是此数据库自己的角色(旧版的全集群角色或其他数据库的角色),却有此数据库的权限,"
               "其成员因此可用此数据库;可用 veradun-dbtool upgrade 把成员移到此数据库的角色并收回这些权限。\n";
    return 0;
}

// Upgrade() does the work and returns what it added or took back; the rest turns each part of that
// answer into a line. A part that is empty prints nothing, so a second run on the same database
// can come down to the single "已是最新" line.
int upgrade(const Arguments& args, QTextStream& out, QTextStream& err) {
    if (args.size() != 1)
        return usage(err);
    const DbPreparation::Upgraded added = DbPreparation::Upgrade(args.first());
    if (!added.tables.isEmpty())
        out << "已添加表 " << added.tables.join(QStringLiteral("、")) << ": " << args.first() << "\n";
    for (const QString& columns : added.columns)
        out << "已添加" << columns << "(此前的记录为空): " << args.first() << "\n";
    if (!added.roles.isEmpty())
        out << "已添加角色 " << added.roles.join(QStringLiteral("、")) << "\n";
    if (!added.notices.isEmpty())
        out << "已添加修改通知: " << added.notices.join(QStringLiteral("、")) << "\n";
    if (!added.stamps.isEmpty())
        out << "已添加服务器记录的角色和时间(此前写入的行为空): " << added.stamps.join(QStringLiteral("、")) << "\n";
    // A role whose rights were withdrawn may have had no members. The text then says that nobody
    // had to be moved, instead of showing an empty list of names.
    for (const MovedRights& moved : added.moved)
        out << "已收回角色 " << moved.from << " 在此数据库上的权限"
            << (moved.members.isEmpty() ? QStringLiteral(",没有成员要改用角色 %1").arg(moved.to)
                                        : QStringLiteral(",它的成员 %1 改用角色 %2")
                                              .arg(moved.members.join(QStringLiteral("、")), moved.to))
            << "\n";
    if (added.connectLimited)
        out << "已收回 PUBLIC 的 CONNECT 权限,只有 Veradun 的角色能连接此数据库\n";
    // This test has to name every part reported above. A new part of Upgraded that is printed but
    // not added here would be followed by "已是最新", which contradicts the line before it.
    if (added.tables.isEmpty() && added.columns.isEmpty() && added.roles.isEmpty() && added.notices.isEmpty() &&
        added.stamps.isEmpty() && added.moved.empty() && !added.connectLimited)
        out << "已是最新: " << args.first() << "\n";
    return 0;
}

// Grant() answers false when the user already had the role. That is told in other words but still
// exits 0, so a script can grant the same role twice without handling an error.
int grant(const Arguments& args, QTextStream& out, QTextStream& err) {
    if (args.size() != 3)
        return usage(err);
    if (DbPreparation::Grant(args[0], args[1], args[2]))
        out << "已把角色 " << args[1] << " 授予 " << args[2] << "\n";
    else
        out << args[2] << " 已有角色 " << args[1] << "\n";
    return 0;
}

// The mirror of grant(): taking away a role the user does not have is reported as such and exits
// 0, because the state asked for is reached either way.
int revoke(const Arguments& args, QTextStream& out, QTextStream& err) {
    if (args.size() != 3)
        return usage(err);
    if (DbPreparation::Revoke(args[0], args[1], args[2]))
        out << "已收回 " << args[2] << " 的角色 " << args[1] << "\n";
    else
        out << args[2] << " 本来就没有角色 " << args[1] << "\n";
    return 0;
}

// Progress goes to standard error, one line for each call of the callback, and only the closing
// line to standard output, so the two can be redirected apart.
int copy(const Arguments& args, QTextStream& out, QTextStream& err) {
    if (args.size() != 2)
        return usage(err);
    DbPreparation::Copy(args[0], args[1], [&](const QString& table, qint64 done, qint64 total) {
        err << "表 " << table << ": " << done << "/" << total << "\n";
        // The text stream keeps what it is given in a buffer; without the flush the progress could
        // appear in one lump when the copy is over.
        err.flush();
    });
    out << "已复制 " << args[0] << " → " << args[1] << "\n";
    return 0;
}

// On a terminal one line that is rewritten; otherwise a line per step, for
// the program that runs the tool to read.
void showProgress(QTextStream& err, bool terminal, const QString& table, qint64 done, qint64 total) {
    // The carriage return puts the cursor back at the start of the line, and the blanks at the end
    // cover what a slightly longer text before it left there. Without a terminal neither is
    // written, so a program reading the lines gets plain text ended by a newline.
    err << (terminal ? "\r" : "") << "表 " << table << ": " << done << "/" << total << (terminal ? "   " : "\n");
    err.flush();
}

// Where a sanitizer's runtime writes its reports: present only in a build
// with one.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

// The reading library writes its own diagnostics, in English, to standard
// error; while it reads, they go nowhere, and the user reads ours. A
// sanitizer's report is no diagnostic of the library's: it goes where
// standard error went.
class LibraryQuiet {
public:
    // The redirection is made on the descriptor, not on a stream, so it also catches what a C
    // library prints through stderr, and a child started meanwhile inherits it. It catches this
    // program's own writes to standard error as well: as long as the object lives, messages for
    // the user have to go through ours(). The copy of the descriptor must be taken before
    // descriptor 2 is pointed elsewhere, or the way back would be lost.
    LibraryQuiet() : saved_(dup(STDERR_FILENO)) {
        // Where /dev/null cannot be opened, standard error simply stays as it was: the library's
        // notes are then visible, but ours() and the destructor work the same.
        if (const int null = open("/dev/null", O_WRONLY); null >= 0) {
            dup2(null, STDERR_FILENO);
            // After dup2 descriptor 2 refers to /dev/null by itself, so this one is no longer
            // needed and would otherwise stay open.
            close(null);
        }
        reportTo(saved_);
        // A QFile opened on a descriptor does not close it unless told to, so saved_ stays this
        // object's to close. Unbuffered, so that each progress line appears when it is written.
        ours_.open(saved_, QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    // The order matters. ours_ writes through saved_ and is closed first; descriptor 2 is restored
    // from saved_ while that is still open; the sanitizer is sent back to descriptor 2 before
    // saved_ goes, so that it is not left with a closed descriptor.
    ~LibraryQuiet() {
        ours_.close();
        dup2(saved_, STDERR_FILENO);
        reportTo(STDERR_FILENO);
        close(saved_);
    }
    // A copy would hold the same descriptor number: both destructors would close it, the second
    // one perhaps hitting a file that had been given the number since.
    LibraryQuiet(const LibraryQuiet&) = delete;
    LibraryQuiet& operator=(const LibraryQuiet&) = delete;
    QIODevice* ours() { return &ours_; }

private:
    static void reportTo(int fd) {
        // A weak function that no library provides has the address null, so this asks whether the
        // build has a sanitizer at all. The runtime takes the descriptor's number in the shape of
        // a pointer, hence the cast through an integer of a pointer's width.
        if (__sanitizer_set_report_fd)
            __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    }

    // A duplicate of the original standard error, owned by this object; ours_ only borrows it.
    int saved_;
    QFile ours_;
};

int import(const Arguments& args, QTextStream& out, QTextStream& err) {
    if (args.size() != 2)
        return usage(err);
    // Declared outside the block below, because it is printed after the block has ended and
    // standard error is itself again.
    QString summary;
    // Asked before LibraryQuiet exists: from then on descriptor 2 is /dev/null, which is no
    // terminal, and the answer would always be no.
    const bool terminal = isatty(STDERR_FILENO);
    {
        // The block bounds the silence. An exception from the import leaves it too, and the
        // destructor then restores standard error before main() prints the cause there; without
        // that the refusal itself would vanish.
        LibraryQuiet quiet;
        // Declared after quiet and so destroyed before it: what the stream still holds, such as
        // the newline below, is written while ours() is still open.
        QTextStream progress(quiet.ours());
        summary = DbPreparation::ImportInChild(args[0], args[1], [&](const QString& table, qint64 done, qint64 total) {
            showProgress(progress, terminal, table, done, total);
        });
        // The last rewritten line has no end of its own; this keeps the next output from being
        // appended to it.
        if (terminal)
            progress << "\n";
    }
    out << summary << "\n";
    return 0;
}

// The value after an option, taken out of the arguments; false when the
// option stands last without one.
bool takeOption(Arguments& args, const QString& option, QString& value) {
    // Three outcomes: an absent option gives true and leaves value as it was, so a default set by
    // the caller stands; an option without a value gives false; otherwise both are taken out. From
    // "DB --within 7" value becomes "7" and "DB" is left. Only the first occurrence is taken, so a
    // repeated option stays behind and makes the caller's count of arguments wrong, which ends in
    // the usage text.
    const qsizetype at = args.indexOf(option);
    if (at < 0)
        return true;
    // The next argument is taken as the value whatever it looks like, even when it begins with
    // "--"; only the end of the line counts as a missing value.
    if (at + 1 >= args.size())
        return false;
    value = args[at + 1];
    args.remove(at, 2);
    return true;
}

// A file the command will write (a "报告", a "证书") is checked before
// anything is done: a run or a save that went through is not followed by a
// file that cannot be written, nor a device read for ten intervals first.
void requireWritableFolder(const QString& path, const QString& what) {
    // The absolute path makes a bare file name such as "r.pdf" mean the current folder. Only the
    // folder is examined and nothing is created, so the write itself can still fail, for instance
    // on a full disk, and the callers check its result again.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        throw DbError(QStringLiteral("%1不能写到“%2”:文件夹“%3”不存在或不能写入。")
                          .arg(what, path, QDir::toNativeSeparators(folder.filePath())));
}

// Ten voltages (or as many as wanted) from the device, one per interval, on this program's event
// loop; the progress on standard error, a failure as the device's own cause.
std::vector<float> readDevice(const DeviceSetting& setting, MeasurementKind kind, QTextStream& err, int wanted = 10) {
    // Turns the reader, which works through signals, into a plain call: the handlers below fill
    // the local variables, the event loop runs until one of them ends it, and the result is
    // returned or thrown.
    VoltageReader reader;
    std::vector<float> voltages;
    QString failure;
    QObject::connect(&reader, &VoltageReader::Progress, [&](int done, int count) {
        err << "正在读取 " << done << "/" << count << "…\n";
        err.flush();
    });
    QObject::connect(&reader, &VoltageReader::Finished, [&](const QVector<float>& read) {
        voltages.assign(read.begin(), read.end());
        QCoreApplication::exit(0);
    });
    // The reason is only noted here and thrown once the loop has ended, because an exception must
    // not pass through Qt's signal delivery. The noted reason, not the loop's exit code, decides
    // below whether the reading failed.
    QObject::connect(&reader, &VoltageReader::Failed, [&](const QString& reason) {
        failure = reason;
        QCoreApplication::exit(1);
    });
    reader.Start(setting, wanted,
                 kind == MeasurementKind::Sediment ? VoltageCheck::Sediment() : VoltageCheck::WaterTemp());
    // A port that cannot be opened fails inside Start, before the loop
    // runs, where exit() would be lost and the loop wait for ever.
    if (reader.IsRunning())
        QCoreApplication::exec();
    // Covers both ways of failing: inside Start(), when the loop never ran, and later, while it
    // was running.
    if (!failure.isEmpty())
        throw DeviceError(failure);
    return voltages;
}

// Asked by SIGTERM or SIGINT to stop: the station's loop sees it between
// two steps of its event loop, and the run under way is abandoned whole.
volatile std::sig_atomic_t stopAsked = 0;

// Runs in the middle of whatever the program was doing, where hardly any function may be called,
// so it sets the flag and leaves the stopping to the loop. C linkage because the system calls it
// as a C function.
extern "C" void askToStop(int) {
    stopAsked = 1;
}

// Shared by station, which passes a count of 0, and by measure --every, which passes the user's
// count or 0. It returns 0 both when the count is reached and when a signal ended the run;
// failures leave as exceptions.
int runStation(const StationConfig& config, int count, QTextStream& err) {
    // The braces clear the whole structure, flags included. From the two sigaction calls on,
    // SIGTERM and Ctrl+C no longer end the process at once, so everything that follows depends on
    // the flag being looked at.
    struct sigaction action {};
    action.sa_handler = askToStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // The connection, the clock and the readings are declared before the loop that is built on
    // them, and are therefore destroyed after it.
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(config.database));
    SystemClock clock;
    DeviceReadings readings;
    // Flushed line by line, because a station may run for days and its messages are wanted while
    // it runs.
    StationLoop loop(config, connection, clock, readings, [&](const QString& line) {
        err << line << "\n";
        err.flush();
    });
    err << "测站 " << config.name << " 开始运行,每 " << config.everySeconds << " 秒一个时段。\n";
    err.flush();
    // The loop is handed a question instead of the flag itself, so it need not know about signals;
    // the signal handler and this question share nothing but stopAsked.
    loop.Run([] { return stopAsked != 0; }, count);
    if (stopAsked != 0)
        err << "测站 " << config.name << " 已停止。\n";
    return 0;
}

// The stream for standard output has no name because nothing is written there, but it must stay in
// the signature: main() keeps all commands in one table of equal function pointers.
int station(const Arguments& args, QTextStream&, QTextStream& err) {
    if (args.size() != 1)
        return usage(err);
    return runStation(ReadStationConfig(args.first()), 0, err);
}

// measure's DATABASE 泥沙|水温 ID, once its options are taken: the table and
// the record's ID, or none for arguments that are not these.
std::optional<std::pair<QString, qlonglong>> measuredRecord(const Arguments& args) {
    // value() gives an empty text for a position that does not exist, so the ID and the table can
    // be read before the number of arguments is tested. An empty text is no number and fails on
    // isId.
    bool isId = false;
    const qlonglong id = args.value(2).toLongLong(&isId);
    const QString table = args.value(1);
    // Exactly three arguments must be left, so an unknown or repeated option is refused here too.
    // The table has to be one of the two coefficient tables, which the callers rely on when they
    // derive the kind of measurement or put the name into a query.
    if (args.size() != 3 || !isId || (table != Schema::SedimentRecords() && table != Schema::WaterTempRecords()))
        return std::nullopt;
    return std::pair{table, id};
}

// measure with --every: the station's loop with this one measurement, the
// computer's name for the station's.
int measureEvery(Arguments args, const QString& every, QTextStream& err) {
    // measure() has already taken --every out. Options that belong only to a single measurement,
    // --output and --require-valid, are not taken here, so they remain among the arguments and
    // measuredRecord() turns them down.
    QString device;
    QString count;
    if (!takeOption(args, QStringLiteral("--device"), device) || !takeOption(args, QStringLiteral("--count"), count))
        return usage(err);
    const std::optional<std::pair<QString, qlonglong>> record = measuredRecord(args);
    // Starts as true because toInt() is not called when --count is absent; the count is then 0.
    // "--count 0" therefore means the same as no --count, while a text or a negative number ends
    // in the usage text.
    bool isCount = true;
    const int wanted = count.isEmpty() ? 0 : count.toInt(&isCount);
    if (!record || device.isEmpty() || !isCount || wanted < 0)
        return usage(err);
    const auto& [table, id] = *record;
    StationConfig config;
    config.name = QSysInfo::machineHostName();
    config.database = args[0];
    // Accepted are 1 to 86400 seconds: "10min" is 600 and passes, a day is 86400 and just passes,
    // 25 hours are 90000 and are refused. The test comes before the database or the device is
    // touched.
    config.everySeconds = DurationSeconds(every);
    if (config.everySeconds <= 0 || config.everySeconds > 86400)
        throw StationConfigError(
            QStringLiteral("--every “%1”不是可用的时长(如 30s、10min、1h,大于 0,最长 1 天)。").arg(every));
    // The measurement gets the table and the ID as its label, such as "泥沙 12" for record 12.
    config.measurements.push_back(
        {QStringLiteral("%1 %2").arg(table).arg(id), table, id, DeviceSetting::FromUri(device)});
    return runStation(config, wanted, err);
}

// One measurement from the record to the log: read the coefficients, report their calibration
// state, take or simulate the voltages, save the report file, log the run, print the report. Each
// step can end the command, and the order decides what a failure leaves behind.
int measure(const Arguments& given, QTextStream& out, QTextStream& err) {
    Arguments args = given;
    QString every;
    if (!takeOption(args, QStringLiteral("--every"), every))
        return usage(err);
    // Decided before the other options are taken, because the repeated form has options of its own
    // and must find the remaining arguments untouched.
    if (!every.isEmpty())
        return measureEvery(args, every, err);
    const bool requireValid = args.removeAll(QStringLiteral("--require-valid")) > 0;
    QString output;
    QString device;
    if (!takeOption(args, QStringLiteral("--output"), output) || !takeOption(args, QStringLiteral("--device"), device))
        return usage(err);
    const std::optional<std::pair<QString, qlonglong>> measured = measuredRecord(args);
    if (!measured)
        return usage(err);
    const auto& [table, id] = *measured;
    if (!output.isEmpty())
        requireWritableFolder(output, QStringLiteral("报告"));
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(args[0]));
    KeepCoefficientHistory(connection);
    Recordset record;
    // The ID travels as a parameter; names of tables and columns cannot, so they are quoted into
    // the text instead.
    record.Open(QStringLiteral("select * from %1 where %2 = ?")
                    .arg(QuotedIdentifier(table), QuotedIdentifier(Schema::RecordId())),
                connection, Recordset::adOpenKeyset, Recordset::adLockOptimistic, {id});
    if (record.RecordCount() == 0)
        throw DbError(QStringLiteral("表 %1 中没有 ID 为 %2 的记录。").arg(table).arg(id));
    // measuredRecord() let only two tables through, so whatever is not 泥沙 is 水温 here.
    const MeasurementKind kind =
        table == Schema::SedimentRecords() ? MeasurementKind::Sediment : MeasurementKind::WaterTemp;
    // Said before the run, and with --require-valid a record that needs
    // calibrating or checking first is not measured at all.
    const CalibrationValidity validity = ValidityOfRecord(connection, table, id, QDate::currentDate());
    // Standard error, so that standard output holds the report and nothing else.
    err << "率定状态: " << validity.Text() << "\n";
    err.flush();
    // The refusal has its own exit code, 4, so a script can tell a record that needs calibrating
    // from a mistake or a broken connection. It comes before the device is opened.
    if (requireValid && !validity.AllowsMeasuring()) {
        err << "错误: 记录的率定状态为“" << validity.StateName() << "”,加了 --require-valid,没有测量。\n";
        return 4;
    }
    // Cells are looked up by their position in the table, not by name: "select *" has to deliver
    // the columns in the table's order for the calculation to find its coefficients.
    const CellTextAt cellText = [&](int position) { return record.TextAt(0, position); };
    // The source starts as simulated and is replaced by the device's address below when there is
    // one. The row keeps the text of every column, so the logged run carries the coefficients it
    // was calculated with, even if the record is changed later.
    LoggedRun run{QStringLiteral("模拟"), table, {}, {}};
    for (int position = 0; position < record.FieldCount(); ++position)
        run.row << cellText(position);
    if (device.isEmpty()) {
        ClockSeededRandom random;
        run.measurement = MeasureSimulated(kind, cellText, random);
    } else {
        const DeviceSetting setting = DeviceSetting::FromUri(device);
        run.source = setting.DisplayUri();
        run.measurement = MeasureFromVoltages(kind, cellText, readDevice(setting, kind, err));
    }
    // Only a reference, taken after the measurement has been assigned; run must live as long as it
    // is used, down to the last line.
    const QString& report = run.measurement.report;
    if (!output.isEmpty()) {
        // As the calculation window saves it: the box's text and a line end.
        // Saved before the run is logged: a command that fails leaves no
        // run in the log.
        if (const QString problem = WriteReportFile(output, report + QStringLiteral("\r\n")); !problem.isEmpty())
            throw DbError(QStringLiteral("报告没有保存到“%1”:%2").arg(output, problem));
    }
    // Logged before the report is printed: a run that exits 0 is in the log,
    // unless this account may not write the log, which is said.
    try {
        LogMeasurement(connection, run);
    } catch (const DbError& error) {
        // An empty answer means that the failure has another cause than the account's rights: it
        // is thrown on, main() exits with 1 and the report is not printed. With an explanation the
        // run counts as done, and only the note tells that the log lacks it.
        const QString why = NotLoggedForTheAccount(error);
        if (why.isEmpty())
            throw;
        err << "注意: 这次测量没有记入测量记录:" << why << "\n";
        err.flush();
    }
    out << report;
    return 0;
}

// The bytes as they are: a text stream would write the byte-order mark as
// a character of its own choosing.
void writeStandardOutput(const QByteArray& bytes) {
    // Writes past the text stream that main() made for the same descriptor. Text waiting in that
    // stream would come out after these bytes, so callers must not mix the two: with JSON or CSV
    // on standard output, other messages go to standard error or are left out. The descriptor is
    // not closed with the file object, so an export can call this once for each piece. A short
    // write counts as a failure.
    QFile output;
    if (!output.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        output.write(bytes) != bytes.size())
        throw DbError(QStringLiteral("CSV 没有写到标准输出:%1").arg(output.errorString()));
}

// Where an export's bytes go as they come: standard output, or a file
// that gets its name only once every byte is on disk.
class ExportOutput {
public:
    // An empty name means standard output, and then no writer exists; write() and commit() tell
    // the two cases apart by the writer alone.
    explicit ExportOutput(const QString& file) : file_(file) {
        if (!file_.isEmpty())
            writer_.emplace(file_);
    }
    void write(const QByteArray& bytes) {
        if (writer_)
            writer_->Write(bytes);
        else
            writeStandardOutput(bytes);
    }
    // Has to be called after the last write. If the export throws before that, the file does not
    // get its name. With standard output there is nothing to complete.
    void commit() {
        if (writer_)
            if (const QString problem = writer_->Commit(); !problem.isEmpty())
                throw DbError(QStringLiteral("CSV 没有保存到“%1”:%2").arg(file_, problem));
    }

private:
    QString file_;
    std::optional<SafeFileWriter> writer_;
};

// The table's rows written as CSV while they are read, and what the line
// after writing them to a file says.
QString exportRows(const QString& database, const QString& table, CsvWriter& out) {
    // Gives back the phrase for the closing message, because what is counted differs: readings for
    // the runs, points for the calibrations, records for the coefficient tables.
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(database));
    KeepCoefficientHistory(connection);
    // Reached through the connection, which must therefore outlive its use; both are local to this
    // function.
    DbSession& db = Connection::DatabaseOf(*connection.SharedState());
    // Runs and calibrations go from the query to the writer without being collected first, so
    // their number does not decide how much memory an export takes.
    if (table == MeasurementLog::Runs()) {
        const qint64 rows = WriteQueryCsv(db, RunCsvQuery(connection), out);
        return QStringLiteral("%1中的 %2 个读数").arg(table).arg(rows);
    }
    if (table == Calibrations::Records()) {
        const qint64 rows = WriteQueryCsv(db, CalibrationCsvQuery(connection), out);
        return QStringLiteral("%1中的 %2 个率定点").arg(table).arg(rows);
    }
    // A lab's coefficient records are hundreds, not millions: read whole.
    const CsvRows rows = CoefficientTableCsv(connection, table);
    for (const QStringList& row : rows)
        out.Row(row);
    // The first row holds the column names and is not a record: four rows are reported as three
    // records.
    return QStringLiteral("表 %1 的 %2 条记录").arg(table).arg(rows.size() - 1);
}

int exportCsv(const Arguments& given, QTextStream& out, QTextStream& err) {
    Arguments args = given;
    QString output;
    if (!takeOption(args, QStringLiteral("--output"), output) || args.size() != 2)
        return usage(err);
    const QString table = args[1];
    // The one list both decides what may be exported and supplies the names in the refusal, so the
    // two cannot drift apart when a table is added.
    const QStringList exported{Schema::SedimentRecords(), Schema::WaterTempRecords(), MeasurementLog::Runs(),
                               Calibrations::Records()};
    if (!exported.contains(table))
        throw DbError(
            QStringLiteral("不能导出表“%1”:只有 %2 和 %3 可以导出。")
                .arg(table, exported.mid(0, exported.size() - 1).join(QStringLiteral("、")), exported.last()));
    // Declared before the CSV writer, whose callback refers to it and must not outlive it.
    ExportOutput destination(output);
    CsvWriter csv([&](const QByteArray& piece) { destination.write(piece); });
    const QString what = exportRows(args[0], table, csv);
    // Finish() comes before commit(), so that anything the CSV writer still hands over is in the
    // file when it gets its name.
    csv.Finish();
    destination.commit();
    // Said only when a file was written: on standard output the sentence would become part of the
    // CSV.
    if (!output.isEmpty())
        out << "已导出" << what << ": " << output << "\n";
    return 0;
}

// Prints the plan it is given and changes nothing. Each kind of line starts with its own word, so
// a script can pick out the refused ones. The caller passes the plan after any reduction, so what
// is listed is what would be written.
void printPlan(const CsvImportPlan& plan, QTextStream& out) {
    out << CsvImportSummary(plan) << "\n";
    for (const RefusedLine& refused : plan.refused)
        out << "拒绝 " << RefusedLineText(refused) << "\n";
    for (const ImportedChange& change : plan.changes)
        out << "修改 " << ChangeText(plan, change) << "\n";
    for (const ImportedRecord& addition : plan.additions)
        out << "新增 " << AdditionText(plan, addition) << "\n";
    if (!plan.newCategories.isEmpty())
        out << "添加类别 " << NewCategoriesText(plan) << "\n";
}

// Exit 0 when every line was taken, 3 when some were refused: a script
// tells a clean file from one to look at again, written or not.
int importCsv(const Arguments& given, QTextStream& out, QTextStream& err) {
    // First a plan is made, then it is printed, and only with --yes is that same plan applied. A
    // run without --yes thus shows what a run with it would do to the same data.
    Arguments args = given;
    const bool yes = args.removeAll(QStringLiteral("--yes")) > 0;
    const bool addCategories = args.removeAll(QStringLiteral("--add-categories")) > 0;
    if (args.size() != 3)
        return usage(err);
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(args[0]));
    KeepCoefficientHistory(connection);
    CsvImportPlan plan = PlanCsvImportFile(connection, args[1], args[2]);
    // Taken before the plan is reduced: afterwards the new categories are gone from it, and the
    // hint further down could no longer name them.
    const QString newCategories = NewCategoriesText(plan);
    // The plan is given up to the call and replaced by its result. Without --add-categories the
    // new records of those categories are counted as refused from here on, so they appear in the
    // printout and make the exit code 3.
    if (!addCategories)
        plan = std::move(plan).WithoutNewCategories();
    printPlan(plan, out);
    if (!addCategories && !newCategories.isEmpty())
        out << "文件中有新的类别 " << newCategories << ",加上 --add-categories 才会添加这些类别和它们的记录。\n";
    // Says whether --yes would change anything, so nobody runs the command again for a plan
    // without writes.
    if (!yes)
        out << (plan.HasWrites() ? "没有写入数据库:加上 --yes 才会写入。\n" : "没有要写入的更改。\n");
    else if (plan.HasWrites()) {
        ApplyCsvImport(connection, plan);
        out << "已写入数据库: " << args[0] << "\n";
    } else
        out << "没有要写入的更改。\n";
    // Judged by the reduced plan and independent of --yes: the trial run and the real one give a
    // script the same answer.
    return plan.refused.empty() ? 0 : 3;
}

// A number given on the command line, as a CSV field is read: "." as the
// point, never the locale's.
double optionNumber(const QString& option, const QString& text) {
    // Two ways to fail end in one message: CsvNumber() throws for a text that is no number, or
    // returns nothing. Its own error is dropped in favour of one that names the option at fault.
    try {
        if (const std::optional<double> value = CsvNumber(text.trimmed()))
            return *value;
    } catch (const CsvError&) {
    }
    throw DbError(QStringLiteral("%1 后面应当是一个数,不能是“%2”。").arg(option, text));
}

// The record recalibrated: its columns as read, which the save checks
// again, and the coefficients that the fit takes where none is given.
struct RecalibratedRecord {
    qint64 id = 0;
    // In the table's column order, the ID included, as the save needs them to compare the record
    // with what was read here.
    QVariantList columns;
    // The same values by column name. They are looked up with at(), which throws if the table has
    // no column of that name.
    std::map<QString, QVariant> coefficients;
};

// Reads the row once and fills both forms from it, so the coefficients the fit uses and the
// columns the save compares belong to the same state of the record.
RecalibratedRecord readRecord(Connection& connection, const QString& table, const QString& idText) {
    bool isId = false;
    const qlonglong id = idText.toLongLong(&isId);
    if (!isId)
        throw DbError(QStringLiteral("--record 后面应当是记录的 ID,不能是“%1”。").arg(idText));
    Recordset record;
    record.Open(QStringLiteral("select * from %1 where %2 = ?")
                    .arg(QuotedIdentifier(table), QuotedIdentifier(Schema::RecordId())),
                connection, Recordset::adOpenKeyset, Recordset::adLockOptimistic, {id});
    if (record.RecordCount() == 0)
        throw DbError(QStringLiteral("表 %1 中没有 ID 为 %2 的记录。").arg(table).arg(id));
    RecalibratedRecord read{id, {}, {}};
    for (int column = 0; column < record.FieldCount(); ++column) {
        const QVariant value = record.Fields(column).Value();
        read.columns << value;
        read.coefficients[record.FieldName(column)] = value;
    }
    return read;
}

// A coefficient the fit takes from the option, else from the record, else
// from the standards ("auto", or nothing to take it from).
std::optional<double> fitInput(const QString& option, const QString& given, const RecalibratedRecord* record,
                               const QString& coefficient) {
    // The order of the tests is the order of precedence. With a stored U of 1.2, no --u gives 1.2,
    // "--u 2" gives 2, and "--u auto" gives nothing, although the record has a value.
    if (given == QLatin1String("auto"))
        return std::nullopt;
    if (!given.isEmpty())
        return optionNumber(option, given);
    if (!record)
        return std::nullopt;
    const QVariant stored = record->coefficients.at(coefficient);
    if (stored.isNull())
        throw DbError(
            QStringLiteral("记录 ID %1 的 %2 是空的,请用 %3 给出。").arg(record->id).arg(coefficient, option));
    return stored.toDouble();
}

CalibrationFit fitStandards(const QString& table, const std::vector<CalibrationStandard>& standards,
                            const std::map<QString, QString>& given, const RecalibratedRecord* record) {
    // The map must hold exactly the options of the fit, each present even when empty, since the 泥沙
    // branch reads them with at(). For 水温 any of them with a value is refused instead of being
    // quietly ignored.
    if (table == Schema::WaterTempRecords()) {
        for (const auto& [option, value] : given)
            if (!value.isEmpty())
                throw DbError(QStringLiteral("水温的率定没有 %1:它只由标准样拟合。").arg(option));
        return FitWaterTemp(standards);
    }
    SedimentFitOptions options;
    options.blank =
        fitInput(QStringLiteral("--blank"), given.at(QStringLiteral("--blank")), record, QStringLiteral("A"));
    options.threshold =
        fitInput(QStringLiteral("--threshold"), given.at(QStringLiteral("--threshold")), record, QStringLiteral("P"));
    // Unlike the blank and the threshold, U is never left open: without an option and a record, or
    // with "auto", it is 1.0.
    options.u =
        fitInput(QStringLiteral("--u"), given.at(QStringLiteral("--u")), record, QStringLiteral("U")).value_or(1.0);
    return FitSediment(standards, options);
}

// Where --yes saves: the record recalibrated, or a new one as 类别/名称.
CalibrationTarget saveTarget(const RecalibratedRecord* record, const QString& newRecord) {
    // An existing record is passed on with the columns as they were read before the fit.
    // calibrate() has already refused --record together with --new, so the order of the two cases
    // hides nothing.
    if (record)
        return CalibrationTarget::Existing(record->id, record->columns);
    // Split at the first slash, so a name may contain further ones: "河道/S-1/2" is category 河道 and
    // name "S-1/2". A text without a slash gets the same message as no --new at all.
    const qsizetype slash = newRecord.indexOf(QLatin1Char('/'));
    if (newRecord.isEmpty() || slash < 0)
        throw DbError(
            QStringLiteral("加 --yes 保存时须用 --record ID 指定要重新率定的记录,"
                           "或用 --new 类别/名称 指定新记录。"));
    return CalibrationTarget::NewRecord(newRecord.left(slash).trimmed(), newRecord.mid(slash + 1).trimmed());
}

// A fit not saved: its certificate says who fitted it when, for which record.
CalibrationCertificate certificateOf(const QString& table, const CalibrationFit& fit, const RecalibratedRecord* record,
                                     const QString& newRecord, const QString& reason) {
    // The values are assigned by position and must follow the order of the structure's members.
    // Time, user and computer are those of this call, since no saved calibration exists to supply
    // them.
    CalibrationCertificate made{
        fit,    table, 0, {}, {}, 0, QDateTime::currentDateTimeUtc(), ThisWorkstation().user, ThisWorkstation().host,
        reason, {}};
    // With neither a record nor a "--new 类别/名称" the category and the name stay empty: a trial fit
    // needs no target, and its certificate can be written all the same.
    if (record) {
        made.recordId = record->id;
        made.category = record->coefficients.at(Schema::RecordCategory()).toString();
        made.name = record->coefficients.at(Schema::RecordName()).toString();
    } else if (const qsizetype slash = newRecord.indexOf(QLatin1Char('/')); slash >= 0) {
        made.category = newRecord.left(slash).trimmed();
        made.name = newRecord.mid(slash + 1).trimmed();
    }
    return made;
}

// The stream is chosen by the caller, because with --json this message must not reach standard
// output.
void writeCertificate(const CalibrationCertificate& made, const QString& path, QTextStream& told) {
    if (const QString problem = WriteCertificatePdf(made, path); !problem.isEmpty())
        throw DbError(QStringLiteral("证书没有写到“%1”:%2").arg(path, problem));
    told << "已写出证书: " << path << "\n";
}

// Exit 0 with the fit printed (and saved with --yes), 1 when it is
// refused or cannot be saved: nothing is written then.
int calibrate(const Arguments& given, QTextStream& out, QTextStream& err) {
    // What can be refused cheaply is refused first: arguments, the certificate's folder, the
    // standards file, then the record and what --yes needs. Only then is the fit made and shown,
    // and saving comes last.
    Arguments args = given;
    const bool yes = args.removeAll(QStringLiteral("--yes")) > 0;
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    // Each option must have its entry here: the loop below looks only for these names, and
    // extract() further down needs the entry to exist before its value can be moved out.
    std::map<QString, QString> options{{QStringLiteral("--blank"), {}},      {QStringLiteral("--u"), {}},
                                       {QStringLiteral("--threshold"), {}},  {QStringLiteral("--record"), {}},
                                       {QStringLiteral("--new"), {}},        {QStringLiteral("--reason"), {}},
                                       {QStringLiteral("--certificate"), {}}};
    for (auto& [option, value] : options)
        if (!takeOption(args, option, value))
            return usage(err);
    const QString table = args.value(1);
    if (args.size() != 3 || (table != Schema::SedimentRecords() && table != Schema::WaterTempRecords()))
        return usage(err);
    // Taking these four out leaves only the fit's own options in the map. An option added above
    // for another purpose has to be taken out here too, or a 水温 calibration would refuse it as a
    // fit option.
    const QString recordId = options.extract(QStringLiteral("--record")).mapped();
    const QString newRecord = options.extract(QStringLiteral("--new")).mapped();
    const QString reason = options.extract(QStringLiteral("--reason")).mapped();
    const QString certificate = options.extract(QStringLiteral("--certificate")).mapped();
    if (!certificate.isEmpty())
        requireWritableFolder(certificate, QStringLiteral("证书"));
    if (!recordId.isEmpty() && !newRecord.isEmpty())
        throw DbError(QStringLiteral("--record 和 --new 只能用一个。"));
    const std::vector<CalibrationStandard> standards = ReadStandardsCsv(CsvFileBytes(args[2]));

    Connection connection;
    connection.Open(Connection::ConnectionStringFor(args[0]));
    KeepCoefficientHistory(connection);
    std::optional<RecalibratedRecord> record;
    if (!recordId.isEmpty())
        record = readRecord(connection, table, recordId);
    // Null stands for "no existing record" in all the functions that receive it. It points into
    // the optional above, which must not be assigned again while the pointer is in use.
    const RecalibratedRecord* recalibrated = record ? &*record : nullptr;
    // What --yes needs is asked for before the fit is shown: a save that
    // cannot be made is not left for after the printout.
    std::optional<CalibrationTarget> target;
    if (yes) {
        if (reason.trimmed().isEmpty())
            throw DbError(QStringLiteral("加 --yes 保存时须用 --reason 写明率定的原因。"));
        target = saveTarget(recalibrated, newRecord);
    }
    const CalibrationFit fit = fitStandards(table, standards, options, recalibrated);
    if (json)
        writeStandardOutput(CalibrationReportJson(fit));
    else
        out << CalibrationReportText(table, fit);
    // With --json the standard output holds the object alone.
    QTextStream& told = json ? err : out;
    // No target means no --yes. A certificate asked for is still written, from the fit in memory
    // and with the target's names as far as they are known.
    if (!target) {
        told << "没有写入数据库:加上 --yes 才会保存。\n";
        if (!certificate.isEmpty())
            writeCertificate(certificateOf(table, fit, recalibrated, newRecord, reason), certificate, told);
        return 0;
    }
    const CalibrationSaved saved = SaveCalibration(connection, table, fit, *target, reason, QString());
    told << "已保存: 率定ID " << saved.calibrationId << ",表 " << table << " 的记录 ID " << saved.recordId << "\n";
    if (!saved.written.Notice().isEmpty())
        told << saved.written.Notice() << "\n";
    // Made from the calibration read back under its new ID, not from the fit in memory, so the
    // paper agrees with what the database holds.
    if (!certificate.isEmpty())
        writeCertificate(CertificateOfSaved(ReadCalibration(connection, saved.calibrationId)), certificate, told);
    return 0;
}

// Keeping calibrations valid.

// Exit 5 when a record is overdue or failed its check: for scripts and
// timers that warn before anyone measures with it.
int due(const Arguments& given, QTextStream& out, QTextStream& err) {
    Arguments args = given;
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    // The default is put in as text, so it goes through the same conversion as a number typed by
    // the user; takeOption() leaves it alone when the option is absent.
    QString within = QString::number(kDueSoonDays);
    if (!takeOption(args, QStringLiteral("--within"), within) || args.size() != 1)
        return usage(err);
    bool isNumber = false;
    const int days = within.toInt(&isNumber);
    if (!isNumber || days < 0)
        throw DbError(QStringLiteral("--within 后面应当是天数(0 或正整数),不能是“%1”。").arg(within));
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(args[0]));
    bool urgent = false;
    int count = 0;
    QJsonArray listed;
    for (const RecordValidity& record : ValidityOfEveryRecord(connection, QDate::currentDate())) {
        const CalibrationValidity& v = record.validity;
        // Failing records are listed whatever the number of days, and uncalibrated ones too. For
        // the others the days left decide, not the state's name: with --within 60 a valid record
        // with 45 days is listed, with --within 10 one that is due soon but has 20 days left is
        // not.
        const bool failing = v.state == ValidityState::Overdue || v.state == ValidityState::CheckFailed;
        const bool soon = (v.state == ValidityState::Valid || v.state == ValidityState::DueSoon) && v.days <= days;
        if (!failing && !soon && v.state != ValidityState::Uncalibrated)
            continue;
        // Only overdue or failed records set this; a list of records that are merely due soon or
        // uncalibrated still exits 0.
        urgent = urgent || failing;
        ++count;
        // A record without an expiry date gets an empty text, so the column or the JSON key is
        // there in each entry.
        const QString until = v.validUntil.isValid() ? v.validUntil.toString(Qt::ISODate) : QString();
        if (json) {
            listed.append(QJsonObject{{QStringLiteral("表"), record.table},
                                      {QStringLiteral("ID"), record.id},
                                      {Schema::RecordCategory(), record.category},
                                      {Schema::RecordName(), record.name},
                                      {QStringLiteral("状态"), v.StateName()},
                                      {QStringLiteral("有效至"), until},
                                      {QStringLiteral("说明"), v.Text()}});
            continue;
        }
        out << record.table << "\t" << record.id << "\t" << VisibleText(record.category) << "\t"
            << VisibleText(record.name) << "\t" << v.StateName() << "\t" << until << "\t" << v.Text() << "\n";
    }
    // The array is written in one piece after the loop, and an empty one is written as well: a
    // program reading the output gets valid JSON even when nothing is due.
    if (json)
        writeStandardOutput(QJsonDocument(listed).toJson(QJsonDocument::Indented));
    else if (count == 0)
        out << "没有过期、检查不合格、未率定或 " << days << " 天内到期的记录。\n";
    return urgent ? 5 : 0;
}

// Turns the user's word into the table's description. The callers go on with the name from the
// description, so the argument itself never reaches a query.
const TableDescription& coefficientTableArgument(const QString& table) {
    if (const TableDescription* records = CoefficientTable(table))
        return *records;
    throw DbError(QStringLiteral("“%1”不是系数表,应当是 泥沙 或 水温。").arg(table));
}

// Accepts whole numbers from 1 up; zero, negative numbers and other text are refused. The first
// parameter is put directly before "应当是", so it brings its own trailing space where the message
// needs one.
qint64 idArgument(const QString& what, const QString& text) {
    bool isId = false;
    const qint64 id = text.toLongLong(&isId);
    if (!isId || id <= 0)
        throw DbError(QStringLiteral("%1应当是一个正整数,不能是“%2”。").arg(what, text));
    return id;
}

// A record's cells as a run reads them.
QStringList recordCells(Connection& connection, const QString& table, qint64 id) {
    // The texts come in column order, and the callers use fixed positions: 2 is shown as the
    // record's name and 3, in 泥沙, as A. The recordset is closed again on return, so a slow device
    // reading that follows does not hold it open.
    Recordset record;
    record.Open(QStringLiteral("select * from %1 where %2 = ?")
                    .arg(QuotedIdentifier(table), QuotedIdentifier(Schema::RecordId())),
                connection, Recordset::adOpenKeyset, Recordset::adLockOptimistic, {id});
    if (record.RecordCount() == 0)
        throw DbError(QStringLiteral("表 %1 中没有 ID 为 %2 的记录。").arg(table).arg(id));
    QStringList cells;
    for (int position = 0; position < record.FieldCount(); ++position)
        cells << record.TextAt(0, position);
    return cells;
}

// The voltage a check or a re-zeroing takes: given, or the mean of
// readings from the device, as the single the conversion takes.
struct MeasuredVoltage {
    float voltage = 0;
    // Stays 1 for a voltage typed by the user; with a device it is the number of readings in the
    // mean.
    int readings = 1;
};

// Takes its three options out of the caller's arguments, so the caller can count the remaining
// ones only afterwards. A missing value is reported through ok and leads to the usage text, while
// wrong or contradictory values are thrown with a message of their own.
MeasuredVoltage voltageFrom(Arguments& args, MeasurementKind kind, QTextStream& err, bool& ok) {
    QString given;
    QString device;
    QString readings;
    ok = takeOption(args, QStringLiteral("--voltage"), given) && takeOption(args, QStringLiteral("--device"), device) &&
         takeOption(args, QStringLiteral("--readings"), readings);
    if (!ok)
        return {};
    // The two sides are equal when both options are given and when neither is, so one comparison
    // refuses both cases.
    if (given.isEmpty() == device.isEmpty())
        throw DbError(QStringLiteral("请用 --voltage V 给出电压,或用 --device URI 从设备读取(只能用一个)。"));
    if (!given.isEmpty()) {
        if (!readings.isEmpty())
            throw DbError(QStringLiteral("--readings 只和 --device 一起用。"));
        const double voltage = optionNumber(QStringLiteral("--voltage"), given);
        // Tested after narrowing: 1e39 is an ordinary double but lies beyond the largest single,
        // about 3.4e38, and would enter the calculation as infinity.
        if (!std::isfinite(static_cast<float>(voltage)))
            throw DbError(QStringLiteral("--voltage 的值超出单精度范围。"));
        return {static_cast<float>(voltage), 1};
    }
    const int count = readings.isEmpty() ? 10 : static_cast<int>(idArgument(QStringLiteral("--readings "), readings));
    if (count > 1000)
        throw DbError(QStringLiteral("--readings 最多 1000 次。"));
    const std::vector<float> read = readDevice(DeviceSetting::FromUri(device), kind, err, count);
    // The sum is kept in double and narrowed once at the end, so the mean does not gather a
    // rounding error with each reading.
    double sum = 0;
    for (float voltage : read)
        sum += voltage;
    return {static_cast<float>(sum / static_cast<double>(read.size())), static_cast<int>(read.size())};
}

// Exit 0 when the check passes (and, with --yes, is saved), 3 when it
// fails: a script tells a sensor to look at from a sound one.
int checkStandard(const Arguments& given, QTextStream& out, QTextStream& err) {
    Arguments args = given;
    const bool yes = args.removeAll(QStringLiteral("--yes")) > 0;
    QString known;
    QString note;
    if (!takeOption(args, QStringLiteral("--known"), known) || !takeOption(args, QStringLiteral("--note"), note))
        return usage(err);
    // Any other table name falls to 水温 here, but coefficientTableArgument() below throws for it
    // before the kind is used.
    const MeasurementKind kind =
        args.value(1) == Schema::SedimentRecords() ? MeasurementKind::Sediment : MeasurementKind::WaterTemp;
    bool ok = false;
    // Only "fewer than three" can be tested now, because the voltage options are still among the
    // arguments; the exact count follows after voltageFrom().
    if (args.size() < 3 || known.isEmpty())
        return usage(err);
    const QString table = coefficientTableArgument(args[1]).name;
    const qint64 id = idArgument(QStringLiteral("记录 ID "), args[2]);
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(args[0]));
    const QStringList cells = recordCells(connection, table, id);
    const CellTextAt cellText = [&](int position) { return cells.value(position); };
    // Called ahead of voltageFrom(), so the coefficients are looked at before the device is kept
    // busy with readings.
    CheckCoefficients(kind, cellText);
    const double knownValue = optionNumber(QStringLiteral("--known"), known);
    const MeasuredVoltage measured = voltageFrom(args, kind, err, ok);
    if (!ok || args.size() != 3)
        return usage(err);
    // Filled by position. The two zeros and the false are places for the error, the allowed error
    // and the verdict, which Judged() supplies; the check must not be printed or saved before
    // that.
    StandardCheck check{table,
                        id,
                        knownValue,
                        measured.voltage,
                        measured.readings,
                        ConvertedReading(kind, cellText, measured.voltage),
                        0,
                        0,
                        false,
                        note};
    const ValidityRule rule = RuleOf(connection, table);
    check = Judged(check, rule);
    out << "率定检查 表 " << table << " 记录 " << id << "(" << VisibleText(cells.value(2)) << ")\n"
        << "已知值=" << NumberText(check.known) << "  电压=" << NumberText(measured.voltage)
        << "  读数次数=" << check.readings << "\n"
        << "计算值=" << NumberText(check.computed) << "  误差=" << NumberText(check.error) << "  允许误差=±"
        << NumberText(check.allowed)
        << (rule.relativeError ? QStringLiteral("(已知值的 %1%)").arg(NumberText(rule.allowedError))
                               : QStringLiteral("(绝对)"))
        << "\n"
        << "结论: " << (check.passed ? Validity::kPassed : Validity::kFailed) << "\n";
    // A failed check is saved just like a passed one, and the exit code depends on the verdict
    // alone, with or without --yes.
    if (!yes)
        out << "没有写入数据库:加上 --yes 才会保存。\n";
    else
        out << "已保存: 检查ID " << SaveStandardCheck(connection, check) << "\n";
    return check.passed ? 0 : 3;
}

int rezero(const Arguments& given, QTextStream& out, QTextStream& err) {
    // Works on 泥沙 only, so the command takes no table name. It replaces the single coefficient A
    // by the clear-water voltage; the standards and the fit play no part.
    Arguments args = given;
    const bool yes = args.removeAll(QStringLiteral("--yes")) > 0;
    QString reason;
    QString note;
    if (!takeOption(args, QStringLiteral("--reason"), reason) || !takeOption(args, QStringLiteral("--note"), note))
        return usage(err);
    bool ok = false;
    if (args.size() < 2)
        return usage(err);
    const qint64 id = idArgument(QStringLiteral("记录 ID "), args[1]);
    // Required even for a trial run without --yes, and asked for before the device is read.
    if (reason.trimmed().isEmpty())
        throw DbError(QStringLiteral("请用 --reason 写明调零的原因。"));
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(args[0]));
    const QStringList cells = recordCells(connection, Schema::SedimentRecords(), id);
    const MeasuredVoltage blank = voltageFrom(args, MeasurementKind::Sediment, err, ok);
    if (!ok || args.size() != 2)
        return usage(err);
    // Shows the old and the new A side by side before anything is saved, so a run without --yes
    // serves as a preview.
    out << "调零 泥沙 记录 " << id << "(" << VisibleText(cells.value(2)) << "): A " << cells.value(3) << " → "
        << SavedCoefficientText(blank.voltage) << "(" << blank.readings << " 次读数)\n";
    if (!yes) {
        out << "没有写入数据库:加上 --yes 才会保存。\n";
        return 0;
    }
    // The change is saved as a calibration with an ID of its own, not as a bare edit of the
    // record.
    const CalibrationSaved saved = SaveRezero(connection, id, blank.voltage, reason, note);
    out << "已保存: 率定ID " << saved.calibrationId << "\n";
    return 0;
}

int registerExternal(const Arguments& given, QTextStream& out, QTextStream& err) {
    // There is no --yes here: once the arguments are accepted the calibration is registered at
    // once.
    Arguments args = given;
    QString date;
    QString certificate;
    QString lab;
    QString note;
    // The conditions are evaluated from left to right, so the count at the end sees the arguments
    // with all four options already taken out.
    if (!takeOption(args, QStringLiteral("--date"), date) ||
        !takeOption(args, QStringLiteral("--certificate"), certificate) ||
        !takeOption(args, QStringLiteral("--by"), lab) || !takeOption(args, QStringLiteral("--note"), note) ||
        args.size() != 3)
        return usage(err);
    const QString table = coefficientTableArgument(args[1]).name;
    const qint64 id = idArgument(QStringLiteral("记录 ID "), args[2]);
    // A day that does not exist, such as 2023-02-30, gives an invalid date, and so does the empty
    // text left by a missing --date; both are refused before the database is opened.
    const QDate day = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        throw DbError(QStringLiteral("--date 后面应当是日期 YYYY-MM-DD,不能是“%1”。").arg(date));
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(args[0]));
    const CalibrationSaved saved = RegisterExternalCalibration(connection, table, id, day, certificate, lab, note);
    // The state is read after the registration, so it already takes the new calibration into
    // account.
    out << "已登记外部率定: 率定ID " << saved.calibrationId << ",表 " << table << " 的记录 ID " << id << "\n"
        << "率定状态: " << ValidityOfRecord(connection, table, id, QDate::currentDate()).Text() << "\n";
    return 0;
}

int recompute(const Arguments& given, QTextStream& out, QTextStream& err) {
    // Runs the stored voltages of an earlier measurement through other coefficients.
    // RecomputeRun() returns the original beside the new run, and both are printed from that one
    // answer; nothing is written until the last step.
    Arguments args = given;
    const bool yes = args.removeAll(QStringLiteral("--yes")) > 0;
    QString record;
    QString version;
    if (!takeOption(args, QStringLiteral("--record"), record) ||
        !takeOption(args, QStringLiteral("--version"), version) || args.size() != 2 ||
        record.isEmpty() == version.isEmpty())
        return usage(err);
    const qint64 runId = idArgument(QStringLiteral("测量ID "), args[1]);
    // The same kind of number means two different things: the ID of a history entry with
    // --version, the ID of a present record with --record. The kind has to travel with it. The
    // usage test above made sure that exactly one of the two is given.
    const CoefficientSource source =
        record.isEmpty()
            ? CoefficientSource{CoefficientSource::Kind::Version, idArgument(QStringLiteral("--version "), version)}
            : CoefficientSource{CoefficientSource::Kind::Record, idArgument(QStringLiteral("--record "), record)};
    Connection connection;
    connection.Open(Connection::ConnectionStringFor(args[0]));
    const RecomputedRun recomputed = RecomputeRun(connection, runId, source);
    const Measurement& before = recomputed.original.run.measurement;
    const Measurement& after = recomputed.run.measurement;
    out << "测量 " << runId << " 重算: " << recomputed.run.note << "\n"
        << "原系数: " << recomputed.original.run.row.value(0) << " "
        << VisibleText(recomputed.original.run.row.value(2)) << "  新系数: " << recomputed.run.row.value(0) << " "
        << VisibleText(recomputed.run.row.value(2)) << "\n"
        << "序号\t电压\t原结果\t新结果\n";
    // One index serves both runs, which works because they share their voltages: result k of the
    // old and of the new run belong to the same reading.
    for (std::size_t k = 0; k < after.voltages.size(); ++k)
        out << k + 1 << "\t" << NumberText(after.voltages[k]) << "\t" << NumberText(before.results[k]) << "\t"
            << NumberText(after.results[k]) << "\n";
    out << "平均值\t" << NumberText(static_cast<float>(after.voltageAverage)) << "\t"
        << NumberText(before.resultAverage) << "\t" << NumberText(after.resultAverage) << "\n"
        << "差值(新 − 原): " << NumberText(after.resultAverage - before.resultAverage) << "\n";
    if (!yes) {
        out << "没有写入数据库:加上 --yes 才会作为新的测量记录保存(原测量不变)。\n";
        return 0;
    }
    // Stored as a further run with its own ID that refers to the original.
    out << "已保存: 测量ID " << LogRecomputedRun(connection, recomputed) << "(来源 重算,原测量 " << runId << " 不变)\n";
    return 0;
}

}  // namespace

// A certificate is painted, and its charts are widgets: only a command
// that writes one starts Qt's widgets, and on the offscreen platform, for a
// tool has no window to show and may run where there is no screen.
std::unique_ptr<QCoreApplication> applicationFor(int& argc, char** argv) {
    // The raw arguments are searched because the application object must exist before Qt can
    // deliver them. Qt keeps the reference to argc, so it has to be main()'s own variable and not
    // a copy.
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--certificate") == 0) {
            // Has to be set before the QApplication is made, which chooses its platform while it
            // is constructed. A platform the user has set is respected.
            if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            return std::make_unique<QApplication>(argc, argv);
        }
    return std::make_unique<QCoreApplication>(argc, argv);
}

// Qt's own warnings (a runtime folder it would like, a font it looks for)
// are English notes for a developer, not for whoever runs the tool, whose
// messages are all its own.
void quietQtNotes(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Debug, info and warning messages are dropped; critical and fatal ones are still shown, since
    // after a fatal one Qt ends the program and the text would be the only trace.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        QTextStream(stderr) << message << "\n";
}

int main(int argc, char** argv) {
    // Installed before the application object, so that notes Qt writes while starting up are
    // filtered too.
    qInstallMessageHandler(quietQtNotes);
    const std::unique_ptr<QCoreApplication> application = applicationFor(argc, argv);
    QCoreApplication& app = *application;
    // Both streams buffer and write out the rest when main() returns. Commands flush standard
    // error themselves where a message is wanted at once.
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage(err);
    // Asked for, the usage is the answer: on standard output, and no failure.
    if (args == QStringList{QStringLiteral("--help")} || args == QStringList{QStringLiteral("-h")}) {
        // The 2 that usage() returns is ignored on purpose. This holds only when the help option
        // is the sole argument; after a command it is treated as one of that command's arguments.
        usage(out);
        return 0;
    }
    const QString command = args.takeFirst();
    using Command = int (*)(const Arguments&, QTextStream&, QTextStream&);
    // The names have to match exactly. A new command needs an entry here and its lines in usage();
    // the shared signature lets the call below treat them all alike.
    const std::map<QString, Command> commands = {
        {QStringLiteral("init"), init},
        {QStringLiteral("check"), check},
        {QStringLiteral("upgrade"), upgrade},
        {QStringLiteral("grant"), grant},
        {QStringLiteral("revoke"), revoke},
        {QStringLiteral("copy"), copy},
        {QStringLiteral("import"), import},
        {QStringLiteral("measure"), measure},
        {QStringLiteral("export-csv"), exportCsv},
        {QStringLiteral("import-csv"), importCsv},
        {QStringLiteral("calibrate"), calibrate},
        {QStringLiteral("due"), due},
        {QStringLiteral("check-standard"), checkStandard},
        {QStringLiteral("rezero"), rezero},
        {QStringLiteral("register-external"), registerExternal},
        {QStringLiteral("recompute"), recompute},
        {QStringLiteral("station"), station},
    };
    const auto found = commands.find(command);
    if (found == commands.end())
        return usage(err);
    // The single place where a command's exceptions end. A UserError carries a text meant for the
    // user. The memory error must stand before std::exception, from which it derives, or its own
    // message would never be reached. All three exit with 1, while 2 to 5 come from the commands'
    // own return values.
    try {
        return found->second(args, out, err);
    } catch (const UserError& error) {
        err << "错误: " << error.Description() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        // Not an abort in English: a transaction under way was rolled back
        // on the way out, and the command says no more than that it stopped.
        err << "错误: 内存不足,命令没有完成。请关闭其他程序后再试。\n";
        return 1;
    } catch (const std::exception& error) {
        err << "错误: 程序内部出错,命令没有完成(" << error.what() << ")。\n";
        return 1;
    }
}

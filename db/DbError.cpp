/*
 * Turns a classified database failure into the Chinese sentence the user reads. The thrower picks
 * the cause, CauseText maps it to text, and FailureText puts what was being done and the engine's
 * message after it. Nothing here keeps state, so the same cause and object give the same sentence.
 */
#include "db/DbError.h"

namespace {

QString missing(const QString& kind, const QString& object) {
    // With object "orders" and kind 表 this gives 表“orders”; with no object known, the kind stands
    // alone. Both arguments go into one arg call, so a percent sign in the object's name is not
    // taken for a placeholder.
    const QString named = object.isEmpty() ? kind : QStringLiteral("%1“%2”").arg(kind, object);
    return QStringLiteral("数据库中缺少%1。请用 veradun-dbtool check 检查数据库。").arg(named);
}

}  // namespace

QString CauseText(DbCause cause, const QString& object) {
    // There is no default branch, so a compiler that checks enum switches can point out a cause
    // added without a sentence here.
    switch (cause) {
    case DbCause::Other:
        // Empty on purpose: FailureText tests for it and then leads with what was being done.
        return QString();
    case DbCause::NoSuchFile:
        return QStringLiteral("无法打开数据库文件:文件不存在、已被移动,或者没有访问权限。");
    case DbCause::NotADatabase:
        return QStringLiteral("文件不是有效的数据库文件。");
    case DbCause::Damaged:
        return QStringLiteral("数据库文件已损坏。");
    case DbCause::Moved:
        return QStringLiteral("数据库文件已被删除或移动,更改没有保存。请检查文件的位置,然后重新启动程序。");
    case DbCause::ReadOnly:
        return QStringLiteral(
            "数据库文件是只读的,或者它所在的文件夹不允许写入,更改没有保存。请检查文件和文件夹的写权限。");
    case DbCause::Locked:
        return QStringLiteral("数据库文件正被其他程序锁定,请稍后再试。");
    case DbCause::InputOutput:
        return QStringLiteral("读写数据库文件时出错:文件可能已被删除或移动,或者磁盘出错。");
    case DbCause::FileAccessDenied:
        return QStringLiteral("没有访问数据库文件的权限。");
    case DbCause::DiskFull:
        return QStringLiteral("磁盘已满,更改没有保存。请腾出磁盘空间后再试。");
    case DbCause::OutOfMemory:
        return OutOfMemoryText();
    case DbCause::Constraint:
        return QStringLiteral("这项更改违反了数据库的约束(例如编号重复),没有保存。");
    case DbCause::Conflict:
        return QStringLiteral("记录已被其他用户或程序修改或删除,本次更改没有保存。");
    case DbCause::TableChanged:
        return QStringLiteral("数据库的表结构已被修改(例如其他工作站升级了数据库),这次操作没有完成,请再做一次。");
    case DbCause::MissingTable:
        return missing(QStringLiteral("表"), object);
    case DbCause::MissingColumn:
        return missing(QStringLiteral("字段"), object);
    // On a server, statementCause picks this for a lock timeout, a deadlock and a serialization
    // failure alike, so the sentence has to suit all three.
    case DbCause::Busy:
        return QStringLiteral("数据库正被其他用户锁定,请稍后再试。");
    case DbCause::PermissionDenied:
        return QStringLiteral("没有修改数据库的权限。");
    case DbCause::PasswordInAddress:
        return QStringLiteral(
            "连接地址中写有密码。密码不能写在连接地址里,"
            "请删去它,改用 ~/.pgpass 密码文件或 PGPASSWORD 环境变量。");
    // Also what connectCause falls back to when neither a SQLSTATE, a missing password nor the TLS
    // stage explains the failure.
    case DbCause::ServerUnreachable:
        return QStringLiteral("无法连接到数据库服务器:服务器没有运行、地址不对,或者网络不通。");
    case DbCause::HostUnknown:
        return QStringLiteral(
            "找不到数据库服务器:连接文件所写的服务器名无法解析。请检查服务器名和网络的名称解析(DNS)。");
    case DbCause::ServerNotReady:
        return QStringLiteral("数据库服务器暂时不接受连接(正在启动或关闭,或者连接数已满),请稍后再试。");
    case DbCause::LoginRefused:
        return QStringLiteral("数据库服务器拒绝了登录:用户名或密码不对,或者没有访问权限。");
    case DbCause::PasswordNeeded:
        return QStringLiteral(
            "数据库服务器要求密码,但没有找到密码。请把密码写在 ~/.pgpass 密码文件中,或者设置 PGPASSWORD 环境变量。");
    case DbCause::DatabaseMissing:
        return QStringLiteral("数据库服务器上没有连接文件所写的数据库。");
    case DbCause::TlsUnsupported:
        return QStringLiteral("连接文件要求加密连接(sslmode),但数据库服务器不支持 SSL 加密。");
    case DbCause::CertificateUntrusted:
        return QStringLiteral(
            "服务器的证书不可信:它不是由连接文件中 sslrootcert 所指的根证书签发的,"
            "连接可能被人冒充,程序没有连接。");
    case DbCause::CertificateHostMismatch:
        return QStringLiteral(
            "服务器的证书与主机名不符:证书不是为连接文件所写的服务器名签发的,"
            "连接可能被人冒充,程序没有连接。");
    case DbCause::RootCertificateUnreadable:
        return QStringLiteral("无法读取连接文件中 sslrootcert 所指的根证书文件,不能验证服务器的证书,程序没有连接。");
    case DbCause::LostConnection:
        return QStringLiteral("与数据库服务器的连接已断开,本次操作没有完成。下一次操作时程序会自动重新连接。");
    // Leaves open whether the change was stored, so it fits Outcome::Unknown only; a NotSaved
    // error needs a text of its own.
    case DbCause::LostCommit:
        return QStringLiteral(
            "保存时与数据库服务器的连接中断,无法确定这次更改是否已经保存到数据库中。"
            "下一次操作时程序会自动重新连接,请在重新连接后刷新,查看记录的当前内容。");
    }
    // Reached only by a value outside the enumerators, which is then treated like Other.
    return QString();
}

#include "AccWork.h"

#include "common/Dialogs.h"
#include "database/DBFun.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"

#include <QFile>

#include <regex>

bool CopyWithProgress(const QString& from, const QString& to, QString& error, const TProgress& progress)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("不能读取备份文件“%1”：%2。请检查文件是否存在、是否有读取权限。")
                    .arg(from, in.errorString());
        return false;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("不能在临时文件夹中写入“%1”：%2。请检查磁盘空间和程序目录的写权限。")
                    .arg(to, out.errorString());
        return false;
    }
    const qint64 total = in.size();
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0 || (n > 0 && out.write(buffer.constData(), n) != n)) {
            error =
                QStringLiteral("复制备份文件失败：%1。").arg(n < 0 ? in.errorString() : out.errorString());
            out.remove();
            return false;
        }
        if (n == 0)
            return true;
        done += n;
        if (progress && total > 0)
            progress(int(done * 100 / total));
    }
}

int StatsPercent(const std::string& message)
{
    static const std::regex stats(R"(^(\d{1,3}) percent processed\.$)");
    std::smatch match;
    return std::regex_match(message, match, stats) ? std::stoi(match[1].str()) : -1;
}

bool ExecuteWithStats(sqlserver::Connection& connection, const QString& sql, const TProgress& progress,
                      int from, int to, QString& error)
{
    connection.setInfoMessageHandler([&](const std::string& message) {
        const int percent = StatsPercent(message);
        if (percent >= 0 && progress)
            progress(from + (to - from) * percent / 100);
    });
    const bool ok = ExecuteSQL(connection, sql, 0);
    connection.setInfoMessageHandler({});
    if (!ok)
        error = LastError(connection);
    return ok;
}

bool AskAdminPassword(TLinkData& link, const QString& code, const QString& refusal)
{
    const std::optional<QString> stored = link.GetAdminPassword(code);
    if (!stored) {
        ShowDatabaseError(LastError(link.AccListDB()));
        return false;
    }
    QString typed;
    if (!InputPassword(QStringLiteral("请输入管理员口令"),
                       QStringLiteral("请输入当前选中账套\"%1\"的管理员口令：").arg(code), typed))
        return false;
    if (typed == *stored)
        return true;
    if (!refusal.isEmpty())
        MsgInfo(refusal);
    return false;
}

QString LockWaitText(const std::string& host, const std::string& program, int sessionId)
{
    QString who = QString::fromStdString(host);
    if (!program.empty())
        who += (who.isEmpty() ? QString() : QStringLiteral("上的")) + QString::fromStdString(program);
    if (who.isEmpty())
        who = QStringLiteral("另一个连接");
    return QStringLiteral("正在等待%1（会话 %2）结束它的事务……").arg(who, QString::number(sessionId));
}

void ShowCatalogueError(const QString& error)
{
    MsgInfo(QStringLiteral("修改账套目录失败，请稍后再试。数据库的错误信息：\r\n") + error);
}

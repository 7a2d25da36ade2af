#include "AccWork.h"

#include "common/Dialogs.h"
#include "database/DBFun.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"

#include <regex>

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

void ShowCatalogueError(const QString& error)
{
    MsgInfo(QStringLiteral("修改账套目录失败，请稍后再试。数据库的错误信息：\r\n") + error);
}

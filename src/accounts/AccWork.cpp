#include "AccWork.h"

#include "common/Dialogs.h"
#include "database/DBFun.h"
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

void ShowCatalogueError(const QString& error)
{
    MsgInfo(QStringLiteral("修改账套目录失败，请稍后再试。数据库的错误信息：\r\n") + error);
}

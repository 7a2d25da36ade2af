#include "SQLProbe.h"

#include "common/AppPaths.h"
#include "common/Dialogs.h"
#include "sqlserver/probe/Probe.h"
#include "sqlserver/probe/ProbeSources.h"

const QString TSQLProbe::ExpressNotDefaultText =
    QStringLiteral("您安装的SQL Server 2005/2008 Express实例不是默认实例(MSSQLSERVER)，\r\n"
                   "本程序可能不能正常工作，如不能正常工作，请在重新安装Express时，选择默认实例。");
const QString TSQLProbe::NamedInstanceText =
    QStringLiteral("本机安装的是SQL Server的命名实例SQLExpress，本系统可能。无法正常工作，请安装SQL "
                   "Server的默认实例后再运行本系统。");
const QString TSQLProbe::WarningCaption = QStringLiteral("提示");

TSQLProbe::TSQLProbe() : TSQLProbe(std::make_unique<sqlserver::probe::LocalProbeSources>()) {}

TSQLProbe::TSQLProbe(std::unique_ptr<sqlserver::probe::ProbeSources> sources) : FSources(std::move(sources))
{
    FProbe = std::make_unique<sqlserver::probe::Probe>(*FSources, [](sqlserver::probe::Warning warning) {
        MsgInfo(warning == sqlserver::probe::Warning::ExpressNotDefaultInstance ? ExpressNotDefaultText
                                                                                : NamedInstanceText,
                WarningCaption);
    });
}

TSQLProbe::~TSQLProbe() = default;

bool TSQLProbe::IsSQLServerInstalled()
{
    return FProbe->IsSQLServerInstalled();
}

bool TSQLProbe::IsSQLServerRunning()
{
    return FProbe->IsSQLServerRunning();
}

QString TSQLProbe::GetDefaultDataPath()
{
    QString programDir = GetAppSubDir(QString());
    return QString::fromStdString(FProbe->GetDefaultDataPath(programDir.toStdString()));
}

bool TSQLProbe::GetSQLServerVersion(sqlserver::Connection& connection, int& versionClass, QString& text,
                                    QString& error)
{
    sqlserver::probe::SQLServerVersion version;
    std::string message;
    if (!sqlserver::probe::Probe::GetSQLServerVersion(connection, version, message)) {
        error = QString::fromStdString(message);
        return false;
    }
    versionClass = version.versionClass;
    text = QString::fromStdString(version.text);
    return true;
}

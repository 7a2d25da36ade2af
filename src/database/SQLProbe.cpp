#include "SQLProbe.h"

#include "common/AppPaths.h"
#include "common/Dialogs.h"
#include "sqlserver/probe/Probe.h"
#include "sqlserver/probe/ProbeSources.h"

TSQLProbe::TSQLProbe() : TSQLProbe(std::make_unique<sqlserver::probe::LocalProbeSources>()) {}

TSQLProbe::TSQLProbe(std::unique_ptr<sqlserver::probe::ProbeSources> sources) : FSources(std::move(sources))
{
    FProbe = std::make_unique<sqlserver::probe::Probe>(
        *FSources, [](const std::string& text, const std::string& caption) {
            MsgInfo(QString::fromStdString(text), QString::fromStdString(caption));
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

#include "Settings.h"

#include "ProfileFile.h"
#include "common/AppPaths.h"

#include <QFile>
#include <QFileInfo>

namespace Settings {

namespace {
const QString ServerInfo = QStringLiteral("ServerInfo");
const QString LoginInfo = QStringLiteral("LoginInfo");
constexpr auto OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

QString ServerSettingsPath()
{
    return GetAppSubDir(QString()) + QStringLiteral("ZRTCWSrv.ini");
}
QString LoginSettingsPath()
{
    return GetAppSubDir(QString()) + QStringLiteral("ZRTSMC.ini");
}

int ReadServerPort()
{
    const int port =
        TProfileFile(ServerSettingsPath()).ReadInteger(ServerInfo, QStringLiteral("ServerPort"), 0);
    return port >= 1 && port <= 65535 ? port : DefaultServerPort;
}

bool WriteServerPort(int port)
{
    return TProfileFile(ServerSettingsPath()).WriteInteger(ServerInfo, QStringLiteral("ServerPort"), port);
}

QString ReadAllowedClients()
{
    return TProfileFile(ServerSettingsPath()).ReadString(ServerInfo, QStringLiteral("AllowedClients"));
}

TServiceLimits ReadServiceLimits()
{
    const TProfileFile file(ServerSettingsPath());
    TServiceLimits limits;
    const auto read = [&file](const char* key, int fallback) {
        const int value = file.ReadInteger(ServerInfo, QString::fromLatin1(key), -1);
        return value >= 0 && value <= 1000000 ? value : fallback;
    };
    limits.IdleTimeout = read("IdleTimeout", limits.IdleTimeout);
    limits.MaxConnectionsPerAddress = read("MaxConnectionsPerAddress", limits.MaxConnectionsPerAddress);
    return limits;
}

TDatabaseSetting ReadDatabaseSetting()
{
    const TProfileFile file(ServerSettingsPath());
    const QString section = QStringLiteral("Database");
    return {file.ReadString(section, QStringLiteral("Server")).trimmed(),
            file.ReadString(section, QStringLiteral("Driver")).trimmed(),
            file.ReadString(section, QStringLiteral("Options")).trimmed()};
}

TLoginInfo ReadLoginInfo()
{
    const TProfileFile file(LoginSettingsPath(), OwnerOnly);
    return {file.ReadString(LoginInfo, QStringLiteral("ServerName")),
            file.ReadString(LoginInfo, QStringLiteral("SAPassword"))};
}

QString UnattendedSAPassword()
{
    const QString fromEnvironment = qEnvironmentVariable("MSSQL_SA_PASSWORD");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (credentials.isEmpty())
        return QString();
    QFile file(credentials + QStringLiteral("/sa-password"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

bool WriteSAPassword(const QString& password)
{
    return TProfileFile(LoginSettingsPath(), OwnerOnly)
        .WriteString(LoginInfo, QStringLiteral("SAPassword"), password);
}

bool TightenLoginFile()
{
    const QFileInfo file(LoginSettingsPath());
    if (!file.exists() && !file.isSymLink())
        return true;
    // A link is left alone: its target is not the program's file to change.
    return !file.isSymLink() && QFile::setPermissions(file.filePath(), OwnerOnly);
}

} // namespace Settings

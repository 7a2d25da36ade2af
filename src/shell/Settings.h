#pragma once

#include "backups/BackupPlan.h"
#include "client/ClientService.h"

#include <QString>

// The two settings files beside the program: the server's port, and the sa password that last connected.
namespace Settings {

constexpr int DefaultServerPort = 7813;

QString ServerSettingsPath(); // ZRTCWSrv.ini
QString LoginSettingsPath();  // ZRTSMC.ini

// A port from 1 to 65535; anything else in the file, or nothing, gives the default.
int ReadServerPort();
bool WriteServerPort(int port);

// The optional list of client addresses and networks allowed to connect ("AllowedClients"); empty text
// allows every address.
QString ReadAllowedClients();

// The service's limits on peers: IdleTimeout (seconds a new connection may stay silent),
// MaxConnectionsPerAddress, MaxConnections, RequestIdleTimeout, AnnouncementsPerMinute, and the login
// log's bound LoginLogMaxRows and LoginLogKeepDays, each 0 for no limit; a value missing or out of range
// keeps the default.
TServiceLimits ReadServiceLimits();

// The database server the program works against ([Database] of ZRTCWSrv.ini): none named means the
// local instance, in-process; a Server ("host,port" or "host") is reached over ODBC with the Driver (a
// name odbcinst.ini registers or a driver library; FreeTDS's when empty) and Options added to the ODBC
// connection string as they stand.
struct TDatabaseSetting
{
    QString Server;
    QString Driver;
    QString Options;
};
TDatabaseSetting ReadDatabaseSetting();

// The plan of the server's own backups ([AutoBackup] of ZRTCWSrv.ini): Enabled (1/0), Time (HH:mm), Sets
// (codes joined by "|", empty or "*" for every live set), Catalogue (1/0), Dir, Mirror, KeepDaily,
// KeepWeekly, KeepMonthly, WarnDays. A key missing or out of range keeps the plan's default.
TBackupPlan ReadBackupPlan();
bool WriteBackupPlan(const TBackupPlan& plan);

struct TLoginInfo
{
    QString ServerName; // read and not used: the database server is [Database] of the server settings
    QString SAPassword;
};
TLoginInfo ReadLoginInfo();
// The sa password an unattended start may use when the stored one fails: MSSQL_SA_PASSWORD, else the
// first line of the file sa-password in $CREDENTIALS_DIRECTORY (a systemd credential); else empty text.
QString UnattendedSAPassword();
// The login settings file holds a password in the clear (other programs read it): its owner alone may
// read it.
bool WriteSAPassword(const QString& password);
// Closes an existing login settings file to everyone but its owner (a copy that came with wider
// permissions); called at each start. True when there is no file or it is closed now.
bool TightenLoginFile();

} // namespace Settings

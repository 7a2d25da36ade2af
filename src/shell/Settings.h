#pragma once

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

// The service's limits on peers: IdleTimeout (seconds a new connection may stay silent) and
// MaxConnectionsPerAddress, each 0 for no limit; a value missing or out of range keeps the default.
TServiceLimits ReadServiceLimits();

struct TLoginInfo
{
    QString ServerName; // read and not used: the server always connects to the local instance
    QString SAPassword;
};
TLoginInfo ReadLoginInfo();
// The login settings file holds a password in the clear (other programs read it): its owner alone may
// read it.
bool WriteSAPassword(const QString& password);
// Closes an existing login settings file to everyone but its owner (a copy that came with wider
// permissions); called at each start. True when there is no file or it is closed now.
bool TightenLoginFile();

} // namespace Settings

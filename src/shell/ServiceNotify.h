#pragma once

#include <QByteArray>

// Tells a service manager of the program's state (systemd's notify protocol: one datagram of
// "KEY=value" lines to the socket $NOTIFY_SOCKET names; "@" at its start names an abstract socket).
// Does nothing, and answers false, when no manager listens.
bool NotifyServiceManager(const QByteArray& state);

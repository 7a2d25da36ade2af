#pragma once

#include <QTcpServer>

// A TCP port on the loopback that nothing listens on now, for a service under test.
inline int FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

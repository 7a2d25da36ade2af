#pragma once

#include <QTcpServer>

// A TCP port on the loopback that nothing listens on now. Only for a program under test that runs in a
// process of its own and must be told its port beforehand; in-process services listen on port 0.
inline int FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

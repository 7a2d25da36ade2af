// The probe's sources against a real ruvir-sqlservr: the local instance's own network server counts as
// the program on its port; a server elsewhere counts as running while it answers on its port.
#include "sqlserver/probe/ProbeSources.h"
#include "SqlServerProcess.h"
#include "TempInstance.h"
#include "sqlserver/probe/Probe.h"

#include <gtest/gtest.h>

namespace {

using namespace sqlserver::probe;

TEST(ProbeSources, TheInstancesOwnServerOnItsPort)
{
    sqlserver::test::TempInstance instance;
    odbc::test::SqlServerProcess server(instance.config());
    ASSERT_TRUE(server.running()) << server.error();
    LocalProbeSources local;
    EXPECT_EQ(local.sqlServerPort(), server.port());
    EXPECT_EQ(local.bindTcpPort(server.port()), BindResult::AddressInUse);
    EXPECT_EQ(local.bindTcpPort(server.port() + 1), BindResult::Bound);
    Probe probe(local, nullptr);
    EXPECT_TRUE(probe.IsSQLServerInstalled());
    EXPECT_TRUE(probe.IsSQLServerRunning());

    RemoteProbeSources remote("127.0.0.1", server.port());
    Probe remoteProbe(remote, nullptr);
    EXPECT_TRUE(remoteProbe.IsSQLServerInstalled());
    EXPECT_TRUE(remoteProbe.IsSQLServerRunning());
    EXPECT_TRUE(remoteProbe.GetSQLPath().empty());

    // The server stops (and marks the instance stopped): neither counts it as running any more.
    server.stop();
    EXPECT_EQ(local.bindTcpPort(server.port()), BindResult::Bound);
    EXPECT_FALSE(probe.IsSQLServerRunning());
    EXPECT_FALSE(remoteProbe.IsSQLServerInstalled());
    EXPECT_FALSE(remoteProbe.IsSQLServerRunning());
}

TEST(ProbeSources, AnUnknownHostOrAClosedPortDoesNotAnswer)
{
    EXPECT_FALSE(tcpAnswers("127.0.0.1", 1, 500));
    EXPECT_FALSE(tcpAnswers("no-such-host.invalid", 1433, 500));
    EXPECT_FALSE(tcpAnswers("127.0.0.1", 0, 500));
}

} // namespace

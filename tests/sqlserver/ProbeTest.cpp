// The probe's logic over fake sources, and the local sources against a temporary instance.
#include "TempInstance.h"

#include "sqlserver/Session.h"
#include "sqlserver/probe/Probe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sqlserver;
using namespace sqlserver::probe;

namespace {

struct FakeSources : ProbeSources
{
    BindResult bind = BindResult::Bound;
    std::map<std::string, std::string> registry; // "key|value" -> text
    std::map<std::string, ServiceState> services;
    int binds = 0;

    BindResult bindTcpPort(int port) override
    {
        ++binds;
        EXPECT_EQ(port, 1433);
        return bind;
    }
    std::string registryString(const std::string& key, const std::string& value) override
    {
        const auto it = registry.find(key + "|" + value);
        return it == registry.end() ? "" : it->second;
    }
    std::optional<ServiceState> service(const std::string& name) override
    {
        const auto it = services.find(name);
        return it == services.end() ? std::nullopt : std::optional(it->second);
    }
};

const std::string kSetupKey = "SOFTWARE\\Microsoft\\MSSQLServer\\Setup|SQLPath";
const std::string kWowKey = "SOFTWARE\\Wow6432Node\\Microsoft\\MSSQLServer\\Setup|SQLPath";

TEST(Probe, AnswersFromItsSources)
{
    const struct
    {
        const char* name;
        BindResult bind;
        std::map<std::string, std::string> registry;
        std::map<std::string, ServiceState> services;
        bool installed, running;
        std::vector<Warning> messages;
    } cases[] = {
        {"port taken wins over everything", BindResult::AddressInUse, {}, {}, true, true, {}},
        {"other bind errors count as a free port", BindResult::OtherError, {}, {}, false, false, {}},
        {"default instance running",
         BindResult::Bound,
         {{kSetupKey, "/sql"}},
         {{"MSSQLSERVER", ServiceState::Running}},
         true,
         true,
         {}},
        {"start pending is not running",
         BindResult::Bound,
         {{kSetupKey, "/sql"}},
         {{"MSSQLSERVER", ServiceState::StartPending}},
         true,
         false,
         {}},
        {"stopped",
         BindResult::Bound,
         {{kSetupKey, "/sql"}},
         {{"MSSQLSERVER", ServiceState::Stopped}},
         true,
         false,
         {}},
        {"no SQLPath: not installed, though it may run",
         BindResult::Bound,
         {},
         {{"MSSQLSERVER", ServiceState::Running}},
         false,
         true,
         {}},
        {"SQLPath from the 32-bit view",
         BindResult::Bound,
         {{kWowKey, "/sql"}},
         {{"MSSQLSERVER", ServiceState::Paused}},
         true,
         false,
         {}},
        {"named instance only",
         BindResult::Bound,
         {{kSetupKey, "/sql"}},
         {{"MSSQL$SQLExpress", ServiceState::Running}},
         true,
         true,
         {Warning::ExpressNotDefaultInstance, Warning::NamedInstanceOnly}},
        {"SQLPath but no service", BindResult::Bound, {{kSetupKey, "/sql"}}, {}, false, false, {}},
    };
    for (const auto& c : cases) {
        FakeSources src;
        src.bind = c.bind;
        src.registry = c.registry;
        src.services = c.services;
        std::vector<Warning> shown;
        Probe probe(src, [&](Warning warning) { shown.push_back(warning); });
        EXPECT_EQ(probe.IsSQLServerInstalled(), c.installed) << c.name;
        EXPECT_EQ(probe.IsSQLServerRunning(), c.running) << c.name;
        EXPECT_EQ(shown, c.messages) << c.name;
    }
}

TEST(Probe, NamedInstanceWarnsOnEveryCall)
{
    FakeSources src;
    src.registry[kSetupKey] = "/sql";
    src.services["MSSQL$SQLExpress"] = ServiceState::Running;
    int shown = 0;
    Probe probe(src, [&](Warning) { ++shown; });
    probe.IsSQLServerRunning();
    probe.IsSQLServerRunning();
    probe.IsSQLServerInstalled();
    EXPECT_EQ(shown, 3);
}

TEST(Probe, ParsesVersionTexts)
{
    const struct
    {
        std::string version;
        int versionClass;
        std::string text;
    } cases[] = {
        {"Microsoft SQL Server  2000 - 8.00.2039 (Intel X86) \n\tMay  3 2005", 8, "8.00.2039"},
        {"Microsoft SQL Server 2005 - 9.00.5000.00 (Intel X86)", 9, "9.00.5000"},
        {"Microsoft SQL Server 2008 (SP1) - 10.0.2531.0 (X64)", 10, "10.0.2531."},
        {"Microsoft SQL Server 2005 - 9.00.5058.00 (Intel X86)", 8, "8.00 (Int"}, // "8." found first
        {"Microsoft SQL Server 2000 - 8.00.194\n", 8, "8.00.194"},
        {instanceVersionText(), 10, "10.50.1600"},
        {"Ruvir Local SQL Instance 1.0 - T-SQL subset on SQLite, on Linux", 0,
         "Ruvir Local SQL Instance 1.0 - T-SQL subset on SQLite, on Linux"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        const SQLServerVersion v = Probe::ParseSQLServerVersion(c.version);
        EXPECT_EQ(v.versionClass, c.versionClass) << c.version;
        EXPECT_EQ(v.text, c.text) << c.version;
    }
}

TEST(Probe, DefaultDataPath)
{
    EXPECT_EQ(Probe::DefaultDataPathFor("/opt/sql/", "/app/"), "/opt/sql/Data");
    EXPECT_EQ(Probe::DefaultDataPathFor("/opt/sql", "/app/"), "/opt/sql/Data");
    EXPECT_EQ(Probe::DefaultDataPathFor("", "/app/"), "/app/Data");

    test::TempInstance inst;
    FakeSources src;
    Probe probe(src, nullptr);
    const std::string dir = probe.GetDefaultDataPath(inst.root() + "/prog/");
    EXPECT_EQ(dir, inst.root() + "/prog/Data");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

TEST(LocalProbeSources, AnswerFromTheInstanceAlone)
{
    test::TempInstance inst;
    LocalProbeSources src;
    EXPECT_EQ(src.registryString("SOFTWARE\\Microsoft\\MSSQLServer\\Setup", "SQLPath"),
              inst.config().instanceDir);
    EXPECT_EQ(src.registryString("SOFTWARE\\Wow6432Node\\Microsoft\\MSSQLServer\\Setup", "SQLPath"), "");
    EXPECT_EQ(src.service("MSSQLSERVER"), ServiceState::Running);
    EXPECT_EQ(src.service("MSSQL$SQLExpress"), std::nullopt);
    std::string error;
    ASSERT_TRUE(Instance::setRunning(inst.config(), false, error));
    EXPECT_EQ(src.service("MSSQLSERVER"), ServiceState::Stopped);

    // Another program listening on the instance's port is not the instance: without its own network
    // server the port counts as free, and a stopped instance stays stopped for the probe.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    InstanceConfig config = inst.config();
    config.tcpPort = ntohs(addr.sin_port);
    ASSERT_TRUE(config.save(error)) << error;
    EXPECT_EQ(src.sqlServerPort(), config.tcpPort);
    EXPECT_EQ(src.bindTcpPort(config.tcpPort), BindResult::Bound);
    EXPECT_EQ(src.bindTcpPort(1433), BindResult::Bound);
    Probe probe(src, nullptr);
    EXPECT_TRUE(probe.IsSQLServerInstalled());
    EXPECT_FALSE(probe.IsSQLServerRunning());
    // A pid file left by a server that is gone names no server either.
    std::ofstream(config.pidFile()) << "999999999\n127.0.0.1 " << config.tcpPort << "\n";
    EXPECT_EQ(src.bindTcpPort(config.tcpPort), BindResult::Bound);
    close(fd);
}

TEST(LocalProbeSources, VersionOfTheLocalInstanceIsSqlServer2008R2)
{
    test::TempInstance inst;
    auto conn = inst.connect();
    SQLServerVersion v;
    std::string error;
    ASSERT_TRUE(Probe::GetSQLServerVersion(*conn, v, error)) << error;
    EXPECT_EQ(v.versionClass, 10);
    EXPECT_EQ(v.text, "10.50.1600");
    EXPECT_EQ(conn->commandTimeout(), 30);
}

} // namespace

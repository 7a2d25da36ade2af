// A connection to any SQL Server through ODBC (unixODBC with FreeTDS's driver by default): the same
// connection strings and batches as the local instance's sessions, for an installation whose database
// server is another program or another machine.
#pragma once

#include "odbc/OdbcConnectionString.h"
#include "sqlserver/Connection.h"

#include <functional>
#include <memory>
#include <string>

namespace odbc {

class OdbcConnection : public sqlserver::Connection
{
public:
    explicit OdbcConnection(OdbcSettings settings = {});
    ~OdbcConnection() override;
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    bool open(const std::string& connectionString) override;
    void close() override;
    bool isOpen() const override { return m_dbc != nullptr; }
    bool execute(const std::string& batch) override;
    bool openQuery(const std::string& batch, sqlserver::Recordset& rows) override;
    sqlserver::BatchResult run(const std::string& batch) override;
    bool beginTrans() override;
    bool commitTrans() override;
    bool rollbackTrans() override;
    int transactionLevel() const override { return m_tranLevel; }
    void setCommandTimeout(int seconds) override { m_timeout = seconds < 0 ? 0 : seconds; }
    int commandTimeout() const override { return m_timeout; }
    void setInfoMessageHandler(std::function<void(const std::string&)> handler) override
    {
        m_infoHandler = std::move(handler);
    }
    std::string currentDatabase() const override { return m_current; }
    const std::string& lastError() const override { return m_lastError; }

    // The driver as SQLDriverConnect was given it on the last open (a name or a library path).
    const std::string& driver() const { return m_driver; }

private:
    // Runs a batch on a statement of its own; with trackState, then learns what it may have changed. A
    // lost link closes the connection.
    sqlserver::BatchResult runBatch(const std::string& batch, bool trackState);
    // The current database as the driver last heard it from the server; the transaction level (and the
    // database, where the driver does not keep it) asked of the server when a batch may have changed it.
    void refreshState(bool transactions, bool database);
    // The driver knows the link to the server is broken.
    bool connectionDead() const;

    OdbcSettings m_settings;
    void* m_env = nullptr; // SQLHENV
    void* m_dbc = nullptr; // SQLHDBC
    std::string m_driver;
    std::string m_current;
    std::string m_lastError;
    int m_tranLevel = 0;
    int m_timeout = 30;
    std::function<void(const std::string&)> m_infoHandler;
};

// A connection factory for the link: each call gives a new, closed connection with these settings.
std::unique_ptr<sqlserver::Connection> createOdbcConnection(const OdbcSettings& settings);

} // namespace odbc

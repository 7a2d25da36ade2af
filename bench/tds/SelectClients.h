// One connection to each server through its own C client library: ruvir-sqlservr through FreeTDS's
// db-lib, PostgreSQL through libpq, both over loopback TCP. Each sends the same point select by key in
// one of two forms and reads its whole answer.
#pragma once

#include <memory>
#include <string>

namespace bench {

// How the key reaches the server.
enum class SelectForm
{
    // A parameter: RPC sp_executesql (statement, declarations, @P1 int) as ODBC drivers and ADO.NET send
    // a parameterized statement; PQexecParams (unnamed statement, $1 as a binary int4) as libpq's
    // clients send one.
    Parameter,
    // The key written into the text by the client: a SQL batch; PQexec (a simple query).
    Text,
};

struct Endpoint
{
    int port = 0;
    std::string password; // ruvir-sqlservr's sa; PostgreSQL trusts loopback
};

class SelectClient
{
public:
    virtual ~SelectClient() = default;
    // Selects the row of a key and reads the whole answer; false when the key was not found once.
    virtual bool select(int key) = 0;
    // Runs a batch of statements that answer no rows (the set-up); exits with the server's message.
    virtual void execute(const std::string& sql) = 0;
    // The process serving this connection (PostgreSQL's backend), or 0 where one process serves all.
    virtual int serverPid() = 0;
};

// The table of login rows both servers are measured on, and the point select.
std::string createTableSql(bool postgres);
std::string insertRowsSql(bool postgres, int first, int last);
std::string selectSql(bool postgres, SelectForm form, int key);

std::unique_ptr<SelectClient> connectTds(const Endpoint& e, SelectForm form);
std::unique_ptr<SelectClient> connectPostgres(const Endpoint& e, SelectForm form);

} // namespace bench

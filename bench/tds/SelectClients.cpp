#include "SelectClients.h"

#include <libpq-fe.h>
#include <sybdb.h>
#include <sybfront.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace bench {

namespace {

const char* const kColumns =
    "select KeyID, MashineIP, MashineName, LoginUser, LoginTime from BenchLog where KeyID = ";

// TDS's nvarchar (0xE7), which db-lib's header does not name; db-lib converts the client's UTF-8 to UTF-16
// for it, as SQL Server requires of sp_executesql's statement and declarations.
constexpr int kNVarChar = 231;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "bench_tds_select: %s\n", what.c_str());
    std::exit(1);
}

// Reads every byte of a value, as a client that uses the row would: the answer is not only received.
unsigned touch(const char* data, int length)
{
    unsigned sum = 0;
    for (int i = 0; i < length; ++i)
        sum += static_cast<unsigned char>(data[i]);
    return sum;
}

int dbError(DBPROCESS*, int severity, int, int, char* text, char*)
{
    std::fprintf(stderr, "bench_tds_select: db-lib error (severity %d): %s\n", severity, text);
    return INT_CANCEL;
}

int dbMessage(DBPROCESS*, DBINT number, int, int severity, char* text, char*, char*, int)
{
    if (severity > 10)
        std::fprintf(stderr, "bench_tds_select: server message %d: %s\n", static_cast<int>(number), text);
    return 0;
}

class TdsClient : public SelectClient
{
public:
    TdsClient(const Endpoint& e, SelectForm form) : m_form(form), m_statement(selectSql(false, form, 0))
    {
        static std::once_flag once;
        std::call_once(once, [] {
            if (dbinit() == FAIL)
                die("db-lib did not start.");
            dberrhandle(dbError);
            dbmsghandle(dbMessage);
            dbsetlogintime(60);
        });
        LOGINREC* login = dblogin();
        DBSETLUSER(login, "sa");
        DBSETLPWD(login, e.password.c_str());
        DBSETLAPP(login, "bench_tds_select");
        DBSETLCHARSET(login, "UTF-8");
        DBSETLDBNAME(login, "BenchDb");
        DBSETLVERSION(login, DBVERSION_74);
        const std::string server = "127.0.0.1:" + std::to_string(e.port);
        m_db = dbopen(login, server.c_str());
        dbloginfree(login);
        if (!m_db)
            die("could not connect to ruvir-sqlservr on " + server + ".");
    }
    ~TdsClient() override { dbclose(m_db); }

    bool select(int key) override
    {
        DBINT value = key;
        if (m_form == SelectForm::Text) {
            const std::string text = selectSql(false, m_form, key);
            if (dbcmd(m_db, text.c_str()) == FAIL || dbsqlexec(m_db) == FAIL)
                return false;
        } else {
            static const char declarations[] = "@P1 int";
            if (dbrpcinit(m_db, "sp_executesql", 0) == FAIL ||
                dbrpcparam(m_db, "@stmt", 0, kNVarChar, -1, static_cast<DBINT>(m_statement.size()),
                           reinterpret_cast<BYTE*>(m_statement.data())) == FAIL ||
                dbrpcparam(m_db, "@params", 0, kNVarChar, -1, sizeof declarations - 1,
                           reinterpret_cast<BYTE*>(const_cast<char*>(declarations))) == FAIL ||
                dbrpcparam(m_db, "@P1", 0, SYBINT4, -1, -1, reinterpret_cast<BYTE*>(&value)) == FAIL ||
                dbrpcsend(m_db) == FAIL || dbsqlok(m_db) == FAIL)
                return false;
        }
        int rows = 0;
        RETCODE rc;
        while ((rc = dbresults(m_db)) != NO_MORE_RESULTS) {
            if (rc == FAIL)
                return false;
            while ((rc = dbnextrow(m_db)) != NO_MORE_ROWS) {
                if (rc == FAIL)
                    return false;
                const int columns = dbnumcols(m_db);
                for (int c = 1; c <= columns; ++c)
                    m_sink += touch(reinterpret_cast<const char*>(dbdata(m_db, c)), dbdatlen(m_db, c));
                ++rows;
            }
        }
        return rows == 1;
    }

    void execute(const std::string& sql) override
    {
        if (dbcmd(m_db, sql.c_str()) == FAIL || dbsqlexec(m_db) == FAIL)
            die("ruvir-sqlservr refused: " + sql.substr(0, 200));
        RETCODE rc;
        while ((rc = dbresults(m_db)) != NO_MORE_RESULTS) {
            if (rc == FAIL)
                die("ruvir-sqlservr refused: " + sql.substr(0, 200));
            while (dbnextrow(m_db) != NO_MORE_ROWS) {
            }
        }
    }

    int serverPid() override { return 0; }

private:
    SelectForm m_form;
    std::string m_statement;
    DBPROCESS* m_db = nullptr;
    unsigned m_sink = 0;
};

class PostgresClient : public SelectClient
{
public:
    PostgresClient(const Endpoint& e, SelectForm form) : m_form(form), m_statement(selectSql(true, form, 0))
    {
        const std::string info =
            "host=127.0.0.1 port=" + std::to_string(e.port) + " user=postgres dbname=benchdb sslmode=disable";
        m_conn = PQconnectdb(info.c_str());
        if (PQstatus(m_conn) != CONNECTION_OK)
            die("could not connect to PostgreSQL: " + std::string(PQerrorMessage(m_conn)));
        PQsetNoticeProcessor(
            m_conn, [](void*, const char*) {}, nullptr); // "does not exist, skipping"
    }
    ~PostgresClient() override { PQfinish(m_conn); }

    bool select(int key) override
    {
        PGresult* r;
        if (m_form == SelectForm::Text) {
            r = PQexec(m_conn, selectSql(true, m_form, key).c_str());
        } else {
            const uint32_t value = htonl(static_cast<uint32_t>(key));
            const Oid types[1] = {23}; // int4
            const char* values[1] = {reinterpret_cast<const char*>(&value)};
            const int lengths[1] = {4};
            const int formats[1] = {1};
            r = PQexecParams(m_conn, m_statement.c_str(), 1, types, values, lengths, formats, 0);
        }
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
        if (ok) {
            for (int c = 0; c < PQnfields(r); ++c)
                m_sink += touch(PQgetvalue(r, 0, c), PQgetlength(r, 0, c));
        }
        PQclear(r);
        return ok;
    }

    void execute(const std::string& sql) override
    {
        PGresult* r = PQexec(m_conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            die("PostgreSQL refused: " + std::string(PQresultErrorMessage(r)));
        PQclear(r);
    }

    int serverPid() override { return PQbackendPID(m_conn); }

private:
    SelectForm m_form;
    std::string m_statement;
    PGconn* m_conn = nullptr;
    unsigned m_sink = 0;
};

} // namespace

std::string createTableSql(bool postgres)
{
    return std::string("create table BenchLog (KeyID int not null primary key, MashineIP varchar(64), "
                       "MashineName varchar(255), ConnectPort int, DBName varchar(32), AccName varchar(255), "
                       "LoginUser varchar(64), LoginTime ") +
           (postgres ? "timestamp" : "datetime") + ", Closed smallint not null)";
}

std::string insertRowsSql(bool postgres, int first, int last)
{
    const char* n = postgres ? "" : "N";
    std::string sql = "insert into BenchLog values ";
    char row[512];
    for (int k = first; k <= last; ++k) {
        std::snprintf(row, sizeof row,
                      "%s(%d, '10.0.%d.%d', %s'工作站%d', %d, 'RUVIR_Sample', %s'示例账套', %s'用户%d', "
                      "'2014-01-31 10:00:00', 0)",
                      k == first ? "" : ",", k, k / 250 % 250, k % 250, n, k, 5000 + k % 1000, n, n, k % 97);
        sql += row;
    }
    return sql;
}

std::string selectSql(bool postgres, SelectForm form, int key)
{
    if (form == SelectForm::Parameter)
        return std::string(kColumns) + (postgres ? "$1" : "@P1");
    return std::string(kColumns) + std::to_string(key);
}

std::unique_ptr<SelectClient> connectTds(const Endpoint& e, SelectForm form)
{
    return std::make_unique<TdsClient>(e, form);
}

std::unique_ptr<SelectClient> connectPostgres(const Endpoint& e, SelectForm form)
{
    return std::make_unique<PostgresClient>(e, form);
}

} // namespace bench

#include "odbc/OdbcConnection.h"

#include "odbc/Diagnostics.h"
#include "odbc/Drivers.h"
#include "odbc/ResultReader.h"
#include "sqlserver/text/Strings.h"
#include "sqlserver/text/TextCodec.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <vector>

namespace odbc {

namespace {

// Whether a batch's text names something that may change the transaction level.
bool mayChangeTransactions(const std::string& batch)
{
    const std::string text = sqlserver::toLower(batch);
    for (const char* word : {"tran", "commit", "rollback", "xact_abort"})
        if (text.find(word) != std::string::npos)
            return true;
    return false;
}

bool mayChangeDatabase(const std::string& batch)
{
    return sqlserver::toLower(batch).find("use") != std::string::npos;
}

} // namespace

OdbcConnection::OdbcConnection(OdbcSettings settings) : m_settings(std::move(settings)) {}

OdbcConnection::~OdbcConnection()
{
    close();
}

bool OdbcConnection::open(const std::string& connectionString)
{
    close();
    m_lastError.clear();
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        m_lastError = "The ODBC driver manager cannot be used (no environment).";
        return false;
    }
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    m_env = env;
    m_driver =
        resolveDriver(m_settings.driver.empty() ? OdbcSettings::kDefaultDriver : m_settings.driver, env);
    // FreeTDS before 1.4 cannot read a doubled brace; from 1.4 on it refuses a single one as a syntax
    // error before it connects, and the doubled form is tried then.
    std::vector<BraceRule> rules{BraceRule::Doubled};
    if (isFreeTdsDriver(m_driver) && passwordHasBrace(connectionString))
        rules.insert(rules.begin(), BraceRule::UpToBraceSemicolon);
    OdbcTarget target;
    SQLHDBC dbc = SQL_NULL_HDBC;
    for (BraceRule rule : rules) {
        if (!mapConnectionString(connectionString, m_driver, m_settings.attributes, target, m_lastError,
                                 rule)) {
            close();
            return false;
        }
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
            m_lastError = failureText(readDiagnostics(SQL_HANDLE_ENV, env));
            close();
            return false;
        }
        SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(target.loginTimeout)), 0);
        const std::u16string wide = sqlserver::utf8ToUtf16(target.connectionString);
        SQLWCHAR completed[2048] = {};
        SQLSMALLINT completedLength = 0;
        const SQLRETURN rc =
            SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(wide.c_str())),
                              SQL_NTS, completed, 2048, &completedLength, SQL_DRIVER_NOPROMPT);
        if (SQL_SUCCEEDED(rc))
            break;
        m_lastError = failureText(readDiagnostics(SQL_HANDLE_DBC, dbc));
        if (m_lastError.empty())
            m_lastError = "The ODBC driver '" + m_driver + "' cannot connect.";
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        dbc = SQL_NULL_HDBC;
        if (m_lastError.find("Syntax error in connection string") == std::string::npos)
            break;
    }
    if (!dbc) {
        close();
        return false;
    }
    m_dbc = dbc;
    m_tranLevel = 0;
    m_current = target.database;
    refreshState(false, false);
    return true;
}

void OdbcConnection::close()
{
    if (m_dbc) {
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        m_dbc = nullptr;
    }
    if (m_env) {
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        m_env = nullptr;
    }
    m_tranLevel = 0;
    m_current.clear();
}

sqlserver::BatchResult OdbcConnection::run(const std::string& batch)
{
    sqlserver::BatchResult out = runBatch(batch, true);
    m_lastError = out.error;
    return out;
}

sqlserver::BatchResult OdbcConnection::runBatch(const std::string& batch, bool trackState)
{
    sqlserver::BatchResult out;
    if (!m_dbc) {
        out.ok = false;
        out.error = "The connection is closed.";
        out.errors.push_back(out.error);
        out.errorDetails.push_back({});
        out.sequence.push_back({sqlserver::BatchResult::Item::Error, 0});
        return out;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt))) {
        const auto records = readDiagnostics(SQL_HANDLE_DBC, m_dbc);
        out.ok = false;
        out.error = failureText(records);
        if (out.error.empty())
            out.error = "The connection cannot run a statement.";
        out.errors.push_back(out.error);
        out.errorDetails.push_back({});
        out.sequence.push_back({sqlserver::BatchResult::Item::Error, 0});
        for (const DiagRecord& r : records)
            if (r.linkLost())
                close();
        return out;
    }
    SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_timeout)), 0);
    // The batches are T-SQL as they stand: no ODBC escape sequences to translate.
    SQLSetStmtAttrW(stmt, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_NOSCAN_ON)),
                    0);
    ResultReader reader(stmt, out, m_infoHandler);
    reader.execute(batch);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (reader.linkLost() || (!out.ok && connectionDead())) {
        // FreeTDS's first word for a broken link is a bare "Unknown error".
        if (!out.errors.empty() && out.errors[0] == "Unknown error")
            out.error = out.errors[0] = "Communication link failure";
        close();
        return out;
    }
    if (trackState)
        refreshState(mayChangeTransactions(batch) || (!out.ok && m_tranLevel > 0), mayChangeDatabase(batch));
    return out;
}

bool OdbcConnection::connectionDead() const
{
    SQLUINTEGER dead = SQL_CD_FALSE;
    return m_dbc && SQL_SUCCEEDED(SQLGetConnectAttrW(m_dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
}

void OdbcConnection::refreshState(bool transactions, bool database)
{
    if (!m_dbc)
        return;
    // Drivers keep the database the server last announced.
    SQLWCHAR catalogue[512] = {};
    SQLINTEGER length = 0;
    const bool known = SQL_SUCCEEDED(SQLGetConnectAttrW(m_dbc, SQL_ATTR_CURRENT_CATALOG, catalogue,
                                                        sizeof catalogue - sizeof(SQLWCHAR), &length));
    if (known && catalogue[0])
        m_current = sqlserver::utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(catalogue)));
    if (!transactions && (known || !database))
        return;
    sqlserver::BatchResult state = runBatch("select @@TRANCOUNT, db_name()", false);
    if (state.ok && !state.resultSets.empty() && !state.resultSets[0].rows.empty()) {
        const auto& row = state.resultSets[0].rows[0];
        m_tranLevel = static_cast<int>(row[0].toInt());
        if (!known && row.size() > 1 && !row[1].isNull())
            m_current = row[1].toString();
    }
}

bool OdbcConnection::execute(const std::string& batch)
{
    return run(batch).ok;
}

bool OdbcConnection::openQuery(const std::string& batch, sqlserver::Recordset& rows)
{
    sqlserver::BatchResult r = run(batch);
    rows = r.resultSets.empty() ? sqlserver::Recordset() : std::move(r.resultSets[0]);
    rows.first();
    return r.ok;
}

bool OdbcConnection::beginTrans()
{
    return execute("begin transaction");
}

bool OdbcConnection::commitTrans()
{
    return execute("commit transaction");
}

bool OdbcConnection::rollbackTrans()
{
    return execute("rollback transaction");
}

std::unique_ptr<sqlserver::Connection> createOdbcConnection(const OdbcSettings& settings)
{
    return std::make_unique<OdbcConnection>(settings);
}

} // namespace odbc

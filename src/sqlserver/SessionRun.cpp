// Running batches: statement by statement, an error failing only its statement.
#include "sqlserver/Session.h"
#include "sqlserver/sql/Functions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>

namespace sqlserver {

namespace {

// "db.table.col" or "table.col" as SQLite writes it: the parts after the schema.
std::vector<std::string> splitDots(const std::string& s)
{
    std::vector<std::string> parts{""};
    for (char c : s) {
        if (c == '.')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

} // namespace

std::string Session::primaryKeyName(const std::string& db, const std::string& table)
{
    std::string pk;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT name FROM " + quoteName(db) +
                            ".\"__ruvir_constraints\" WHERE table_name = ?1 AND kind = 'PK'";
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            pk = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return pk;
}

SqlError Session::mapError(const std::string& e, const Translation& tr)
{
    // An error one of the instance's SQL functions raised comes back as it was raised.
    if (auto raised = takeFunctionError(e))
        return *raised;
    const char* const statement = tr.kind == Translation::Update ? "UPDATE" : "INSERT";
    const std::string targetDb = equalsIgnoreCase(tr.targetDb, kTempSchema) ? "tempdb" : tr.targetDb;
    // SQLite's message, by its beginning, and SQL Server's error for it; rest is what follows the prefix.
    struct Rule
    {
        std::string_view prefix;
        std::function<SqlError(const std::string& rest)> error;
    };
    const Rule rules[] = {
        {"no such table: ",
         [&](const std::string& rest) {
             const std::string table = splitDots(rest).back();
             if (tr.kind == Translation::DropTable)
                 return SqlError(errors::kCannotDropMissing,
                                 "Cannot drop the table '" + displayTableName(table) +
                                     "', because it does not exist or you do not have permission.");
             return SqlError(errors::kInvalidObject, "Invalid object name '" + table + "'.");
         }},
        {"no such column: ",
         [](const std::string& col) {
             if (col.find('.') != std::string::npos)
                 return SqlError(errors::kMultiPartIdentifier,
                                 "The multi-part identifier \"" + col + "\" could not be bound.");
             return SqlError(errors::kInvalidColumn, "Invalid column name '" + col + "'.");
         }},
        {"NOT NULL constraint failed: ",
         [&](const std::string& rest) {
             const auto parts = splitDots(rest);
             const std::string table =
                 displayTableName(parts.size() > 1 ? parts[parts.size() - 2] : tr.targetTable);
             return SqlError(errors::kNullNotAllowed, "Cannot insert the value NULL into column '" +
                                                          parts.back() + "', table '" + targetDb + ".dbo." +
                                                          table + "'; column does not allow nulls. " +
                                                          statement + " fails.");
         }},
        {"UNIQUE constraint failed: ",
         [&](const std::string& rest) {
             const auto parts = splitDots(rest);
             const std::string table = parts.size() > 1 ? parts[0] : tr.targetTable;
             const std::string pk = primaryKeyName(tr.targetDb, table);
             if (!pk.empty())
                 return SqlError(errors::kPrimaryKeyViolation,
                                 "Violation of PRIMARY KEY constraint '" + pk +
                                     "'. Cannot insert duplicate key in object 'dbo." +
                                     displayTableName(table) + "'.");
             return SqlError(errors::kDuplicateKeyRow, "Cannot insert duplicate key row in object 'dbo." +
                                                           displayTableName(table) + "' with unique index.");
         }},
        {"CHECK constraint failed: ",
         [&](const std::string& name) {
             if (name == "ruvir_width")
                 return SqlError(errors::kTruncation, "String or binary data would be truncated.");
             if (name == "ruvir_exact")
                 return SqlError(errors::kNumericConversion,
                                 "Error converting data type varchar to numeric.");
             if (name.rfind("ruvir_range_", 0) == 0)
                 return SqlError(errors::kArithmeticOverflow,
                                 "Arithmetic overflow error converting expression to data type " +
                                     name.substr(12) + ".");
             return SqlError(errors::kCheckConstraint,
                             std::string("The ") + statement +
                                 " statement conflicted with the CHECK constraint \"" + name +
                                 "\". The conflict occurred in table 'dbo." + tr.targetTable + "'.");
         }},
        {"no such index: ",
         [](const std::string& index) {
             return SqlError(errors::kCannotDropMissing,
                             "Cannot drop the index '" + index +
                                 "', because it does not exist or you do not have permission.");
         }},
        {"The ", // the engine's foreign-key triggers raise SQL Server's own text
         [&](const std::string& rest) {
             if (rest.find(" statement conflicted with the ") == std::string::npos)
                 return SqlError(errors::kInternalError, e);
             return SqlError(errors::kCheckConstraint, e);
         }},
        {"no such function: ",
         [](const std::string& name) {
             return SqlError(errors::kNotBuiltInFunction,
                             "'" + name + "' is not a recognized built-in function name.");
         }},
    };
    for (const Rule& rule : rules)
        if (e.rfind(rule.prefix, 0) == 0)
            return rule.error(e.substr(rule.prefix.size()));

    static const std::regex columnCount(R"re(^table .* has \d+ columns but \d+ values were supplied$)re");
    if (std::regex_match(e, columnCount))
        return SqlError(errors::kColumnCountMismatch,
                        "Column name or number of supplied values does not match table definition.");
    static const std::regex exists(R"re(^(table|index) "?([^"]*)"? already exists$)re");
    std::smatch m;
    if (std::regex_match(e, m, exists)) {
        if (m[1] == "table")
            return SqlError(errors::kObjectExists,
                            "There is already an object named '" + m[2].str() + "' in the database.");
        return SqlError(
            errors::kIndexExists,
            "The operation failed because an index or statistics with that name already exists on "
            "table '" +
                tr.targetTable + "'.");
    }
    struct Whole
    {
        ErrorCode code;
        const char* message;
    };
    static const std::map<std::string, Whole, std::less<>> whole = {
        {"interrupted", {errors::kQueryTimeout, "Query timeout expired"}},
        {"database is locked", {errors::kLockTimeout, "Lock request time out period exceeded."}},
        {"datatype mismatch", {errors::kOperandTypeClash, "Operand type clash."}},
        {"not authorized",
         {errors::kAdHocCatalogUpdate, "Ad hoc updates to system catalogs are not allowed."}},
    };
    const auto it = whole.find(e);
    if (it != whole.end())
        return SqlError(it->second.code, it->second.message);
    return SqlError(errors::kInternalError, e);
}

Value Session::evaluate(size_t exprPos, Ty* type)
{
    const TranslateContext ctx = context();
    Translator t(*m_toks, exprPos, ctx);
    Translation tr;
    tr.kind = Translation::Select;
    SqlType sqlType;
    tr.sql = "SELECT " + t.expression(type, &sqlType);
    tr.columnTypes.push_back(sqlType);
    BatchResult scratch;
    const long long keepRowCount = m_rowCount;
    tr.databases = t.databases();
    runSql(tr, scratch);
    m_rowCount = keepRowCount;
    if (scratch.resultSets.empty() || scratch.resultSets[0].rows.empty())
        return {};
    return scratch.resultSets[0].rows[0][0];
}

void Session::assign(const std::string& name, Value value)
{
    Variable& v = m_vars[name];
    value = fitToType(v.type, std::move(value));
    if (!v.intType.empty() && value.isText()) { // an exact number's text
        char* end = nullptr;
        const std::string text = value.toString();
        const double x = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && *end == '\0')
            value = std::fabs(x) < 9e18 ? Value(static_cast<int64_t>(std::trunc(x))) : Value(x);
    }
    if (!v.intType.empty() && !value.isNull() && !value.isText()) {
        const double x = value.toDouble();
        const double low = v.intType == "tinyint" ? 0 : v.intType == "smallint" ? -32768 : -2147483648.0;
        const double high = v.intType == "tinyint" ? 255 : v.intType == "smallint" ? 32767 : 2147483647.0;
        if (v.intType == "bit")
            value = Value(int64_t{x != 0});
        else if (x < low || x > high)
            throw SqlError(errors::kArithmeticOverflow,
                           "Arithmetic overflow error converting expression to data type " + v.intType + ".");
    }
    v.value = std::move(value);
}

void Session::attachNamedDatabases(size_t pos)
{
    const std::vector<Token>& t = *m_toks;
    auto isName = [&t](size_t i) {
        return i < t.size() && (t[i].kind == TokKind::Ident || t[i].kind == TokKind::QuotedName);
    };
    auto isDot = [&t](size_t i) { return i < t.size() && t[i].isPunct("."); };
    for (size_t i = pos; i < t.size(); ++i) {
        std::string db;
        if (t[i].is("use") && isName(i + 1))
            db = t[i + 1].text;
        // db..name and db.schema.name, but not the middle of a longer name
        else if (isName(i) && !(i > 0 && isDot(i - 1)) && isDot(i + 1) &&
                 (isDot(i + 2) || (isName(i + 2) && isDot(i + 3))))
            db = t[i].text;
        std::string canonical, file;
        if (db.empty() || !lookupDatabase(db, canonical, file))
            continue;
        try {
            attach(canonical);
        } catch (const SqlError&) {
            // the statement that names it reports why it cannot be opened
        }
    }
}

void Session::transaction(const Stmt& s)
{
    switch (s.kind) {
    case Stmt::BeginTran:
        if (m_tranLevel == 0) {
            attachNamedDatabases(s.pos + 1);
            execRaw("BEGIN");
        }
        ++m_tranLevel;
        break;
    case Stmt::CommitTran:
        if (m_tranLevel == 0)
            throw SqlError(errors::kCommitWithoutBegin,
                           "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
        if (m_doomed)
            throw SqlError(3930, 16,
                           "The current transaction cannot be committed and cannot support operations that "
                           "write to the log file. Roll back the transaction.");
        if (m_tranLevel == 1) {
            execRaw("COMMIT");
            m_savepoints.clear();
        }
        --m_tranLevel;
        break;
    default:
        if (m_tranLevel > 0 && !s.name.empty() &&
            std::find(m_savepoints.begin(), m_savepoints.end(), s.name) != m_savepoints.end()) {
            // ROLLBACK TRANSACTION savepoint: the work since it is undone, the transaction goes on.
            execRaw("ROLLBACK TO " + quoteName(s.name));
            m_savepoints.erase(std::find(m_savepoints.begin(), m_savepoints.end(), s.name) + 1,
                               m_savepoints.end());
            break;
        }
        m_savepoints.clear();
        if (m_tranLevel == 0)
            throw SqlError(errors::kRollbackWithoutBegin,
                           "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
        m_tranLevel = 0;
        m_doomed = false;
        execRaw("ROLLBACK");
        break;
    }
}

void Session::runList(const std::vector<Stmt>& list, BatchResult& out)
{
    for (size_t i = 0; i < list.size(); ++i) {
        runStatement(list[i], out);
        if (m_jump == Jump::Goto) {
            // The label is in this list (before or after the GOTO), or in one that holds it.
            size_t k = 0;
            while (k < list.size() && !(list[k].kind == Stmt::Label && list[k].name == m_gotoLabel))
                ++k;
            if (k == list.size())
                return;
            m_jump = Jump::None;
            i = k;
            continue;
        }
        if (m_jump != Jump::None)
            return;
    }
}

bool Session::condition(size_t exprPos)
{
    const TranslateContext ctx = context();
    Translator t(*m_toks, exprPos, ctx);
    Translation tr;
    tr.sql = "SELECT CASE WHEN " + t.expression() + " THEN 1 ELSE 0 END";
    tr.databases = t.databases();
    BatchResult scratch;
    const long long keep = m_rowCount;
    runSql(tr, scratch);
    m_rowCount = keep;
    return !scratch.resultSets.empty() && !scratch.resultSets[0].rows.empty() &&
           scratch.resultSets[0].rows[0][0].toInt() == 1;
}

void Session::runStatement(const Stmt& s, BatchResult& out)
{
    m_line = s.line;
    // A cancel is looked for before each statement too: a loop of small statements may never run long
    // enough in one of them for the progress handler to ask.
    if (m_cancelCheck && !m_cancelled && m_cancelCheck())
        m_cancelled = true;
    if (m_cancelled) {
        m_jump = Jump::Abort;
        return;
    }
    try {
        switch (s.kind) {
        case Stmt::Sql: {
            if (m_implicitTransactions && m_tranLevel == 0) {
                // SET IMPLICIT_TRANSACTIONS ON: a statement outside a transaction begins one.
                attachNamedDatabases(s.pos);
                execRaw("BEGIN");
                m_tranLevel = 1;
            }
            Translation translated;
            if (!s.translation) {
                const TranslateContext ctx = context();
                Translator t(*m_toks, s.pos, ctx);
                translated = t.statement();
            }
            const Translation& tr = s.translation ? *s.translation : translated;
            if (tr.kind != Translation::Select && tr.kind != Translation::Insert &&
                tr.kind != Translation::Update && tr.kind != Translation::Delete)
                forgetColumns(); // a definition changes: column types are read again
            if (m_fmtOnly) {
                describeOnly(tr, out);
            } else if (tr.selectInto) {
                selectInto(tr, out);
            } else if (!runWithTriggers(tr, out)) {
                runSql(tr, out, true);
                if (tr.kind == Translation::CreateTable && equalsIgnoreCase(tr.targetDb, kTempSchema))
                    m_tempTables.push_back({tr.targetTable, m_scope, false});
                if (tr.kind == Translation::DropTable)
                    dropTriggersOf(tr.targetDb, tr.targetTable);
                if (tr.sql.rfind("CREATE VIEW ", 0) == 0 || tr.sql.rfind("DROP VIEW ", 0) == 0)
                    keepViewText(tr);
            }
            break;
        }
        case Stmt::Use: {
            std::string canonical, file;
            if (!lookupDatabase(s.name, canonical, file))
                throw SqlError(errors::kDatabaseMissing,
                               "Database '" + s.name +
                                   "' does not exist. Make sure that the name is entered "
                                   "correctly.");
            attach(canonical);
            m_current = canonical;
            break;
        }
        case Stmt::Declare:
            for (const auto& v : s.variables) {
                if (m_toks->at(v.typePos).is("table")) {
                    declareTable(v);
                    continue;
                }
                const TranslateContext ctx = context();
                Translator t(*m_toks, v.typePos, ctx);
                m_vars[v.name] = Variable{t.dataType(), Value(), "", variableType(v.typePos)};
                const std::string type = toLower(m_toks->at(v.typePos).text);
                if (type == "int" || type == "integer" || type == "smallint" || type == "tinyint" ||
                    type == "bit")
                    m_vars[v.name].intType = type == "integer" ? "int" : type;
                if (v.initPos)
                    assign(v.name, evaluate(v.initPos));
            }
            break;
        case Stmt::SetVariable:
            assign(s.name, evaluate(s.exprPos));
            break;
        case Stmt::SetOption:
            setOption(s);
            break;
        case Stmt::SystemProcedure:
            runSystemProcedure(s, out);
            break;
        case Stmt::If:
            if (condition(s.exprPos))
                runStatement(s.body[0], out);
            else if (s.body.size() > 1)
                runStatement(s.body[1], out);
            break;
        case Stmt::While:
            while (condition(s.exprPos)) {
                runStatement(s.body[0], out);
                if (m_jump == Jump::Abort || m_jump == Jump::Return || m_jump == Jump::Goto)
                    break;
                const Jump jump = m_jump;
                m_jump = Jump::None;
                if (jump == Jump::Break)
                    break;
            }
            break;
        case Stmt::Break:
            m_jump = Jump::Break;
            break;
        case Stmt::Continue:
            m_jump = Jump::Continue;
            break;
        case Stmt::Block:
            runList(s.body, out);
            break;
        case Stmt::BeginTran:
        case Stmt::CommitTran:
        case Stmt::RollbackTran:
            transaction(s);
            break;
        case Stmt::CreateDatabase:
            forgetColumns();
            createDatabase(s.name);
            break;
        case Stmt::DropDatabase:
            forgetColumns();
            dropDatabase(s.name);
            break;
        case Stmt::BackupDatabase:
            backupDatabase(s, evaluate(s.exprPos).toString(), out);
            break;
        case Stmt::RestoreDatabase:
            forgetColumns();
            restoreDatabase(s, evaluate(s.exprPos).toString(), out);
            break;
        case Stmt::RestoreFileList:
            restoreFileList(evaluate(s.exprPos).toString(), out);
            break;
        case Stmt::ModifyFile:
            modifyFile(s.name, s.variables[0].name, s.newName);
            break;
        case Stmt::CreateType:
            createType(s.name, s.newName);
            break;
        case Stmt::Print:
            addInfoMessage(out, evaluate(s.exprPos).toString());
            break;
        case Stmt::IdentityInsert:
            setIdentityInsert(s);
            break;
        case Stmt::Dbcc:
            checkIdent(s, out);
            break;
        case Stmt::Raiserror:
            raiserror(s, out);
            break;
        case Stmt::CreateProcedure:
            createProcedure(s);
            break;
        case Stmt::DropProcedure:
            dropProcedure(s);
            break;
        case Stmt::DeclareCursor:
        case Stmt::OpenCursor:
        case Stmt::FetchCursor:
        case Stmt::CloseCursor:
        case Stmt::DeallocateCursor:
            cursorStatement(s, out);
            break;
        case Stmt::Label:
            break;
        case Stmt::Goto:
            m_gotoLabel = s.name;
            m_jump = Jump::Goto;
            break;
        case Stmt::SaveTran:
            if (m_tranLevel == 0)
                throw SqlError(628, 16, "Cannot issue SAVE TRANSACTION when there is no active transaction.");
            execRaw("SAVEPOINT " + quoteName(s.name));
            m_savepoints.push_back(s.name);
            break;
        case Stmt::WaitFor:
            waitFor(evaluate(s.exprPos).toString());
            break;
        case Stmt::CreateFunction:
            createFunction(s);
            break;
        case Stmt::DropFunction:
            dropFunction(s);
            break;
        case Stmt::CreateTrigger:
            createTrigger(s);
            break;
        case Stmt::DropTrigger:
            dropTrigger(s);
            break;
        case Stmt::Exec:
            execProcedure(s, out);
            break;
        case Stmt::ExecText:
            execText(s, out);
            break;
        case Stmt::Return:
            m_returnResult = s.exprPos ? evaluate(s.exprPos) : Value(int64_t{0});
            m_returnValue = m_returnResult.toInt();
            m_jump = Jump::Return;
            break;
        case Stmt::TryCatch:
            tryCatch(s, out);
            break;
        case Stmt::Throw:
            throwError(s);
            break;
        }
    } catch (const DeadlockVictim& e) {
        // Its transaction is rolled back already; the batch ends here, as SQL Server ends it.
        addError(out, e);
        m_jump = Jump::Abort;
    } catch (const SqlError& e) {
        if (m_cancelled) {
            // The client cancelled: the statement's "interrupted" is no error it sees, and the batch ends.
            m_jump = Jump::Abort;
            return;
        }
        if (m_tryDepth > 0 && e.severity > 10) {
            // Inside TRY: on to its CATCH block, unreported. Under XACT_ABORT the transaction stays,
            // but only to be rolled back.
            if (dynamic_cast<const Caught*>(&e))
                throw;
            if (m_xactAbort && m_tranLevel > 0)
                m_doomed = true;
            throw Caught(e, m_line, m_procedure);
        }
        addError(out, e);
        if (dynamic_cast<const Thrown*>(&e))
            m_jump = Jump::Abort;
        abortOnError(s.kind == Stmt::Raiserror);
    } catch (const std::exception& e) {
        // Nothing but SqlError should get here; if something does, it fails its statement only.
        addError(out, SqlError(errors::kInternalError,
                               std::string("Internal error of the local instance: ") + e.what()));
        abortOnError();
    }
}

void Session::setOption(const Stmt& s)
{
    const std::vector<Token>& t = *m_toks;
    const Token& option = t.at(s.pos + 1);
    if (option.is("nocount")) {
        m_noCount = t.at(s.pos + 2).is("on");
    } else if (option.is("implicit_transactions")) {
        m_implicitTransactions = t.at(s.pos + 2).is("on");
    } else if (option.is("rowcount")) {
        // SET ROWCOUNT n: a select gives at most n rows (0: all)
        const long long n = evaluate(s.pos + 2).toInt();
        m_rowLimit = n < 0 ? 0 : n;
    } else if (option.is("fmtonly")) {
        m_fmtOnly = t.at(s.pos + 2).is("on");
    } else if (option.is("xact_abort")) {
        m_xactAbort = t.at(s.pos + 2).is("on");
    } else if (option.is("lock_timeout")) {
        // Milliseconds to wait for a lock; -1 waits as long as it takes, 0 not at all.
        const bool negative = t.at(s.pos + 2).isPunct("-");
        const Token& n = t.at(s.pos + (negative ? 3 : 2));
        if (n.kind != TokKind::Number)
            throw SqlError(errors::kIncorrectSyntax, "Incorrect syntax near '" + n.text + "'.");
        const long long ms = std::strtoll(n.text.c_str(), nullptr, 10);
        m_lockWait.timeoutMs = negative ? -1 : static_cast<int>(std::min<long long>(ms, 1LL << 30));
    } else if (option.is("datefirst")) {
        const long long n = evaluate(s.pos + 2).toInt();
        if (n < 1 || n > 7)
            throw SqlError(errors::kDateFirstRange,
                           "SET DATEFIRST " + std::to_string(n) + " is out of range.");
        m_dateSettings.firstDay = static_cast<int>(n);
        dateSettings() = m_dateSettings;
    } else if (option.is("dateformat")) {
        const Token& v = t.at(s.pos + 2);
        const std::string order = toLower(v.kind == TokKind::Ident ? v.text : evaluate(s.pos + 2).toString());
        static const char* const orders[] = {"mdy", "dmy", "ymd", "ydm", "myd", "dym"};
        if (std::find(std::begin(orders), std::end(orders), order) == std::end(orders))
            throw SqlError(errors::kInvalidDateOrder,
                           "SET DATEFORMAT date order '" + order + "' is invalid.");
        std::copy(order.begin(), order.end(), m_dateSettings.order);
        dateSettings() = m_dateSettings;
    }
}

void Session::abortOnError(bool raised)
{
    if ((!m_xactAbort && (m_triggerDepth == 0 || raised)) || m_jump == Jump::Abort)
        return;
    if (m_tranLevel > 0) {
        m_tranLevel = 0;
        try {
            execRaw("ROLLBACK");
        } catch (const SqlError&) {
            // SQLite may have ended the transaction itself
        }
    }
    m_jump = Jump::Abort;
}

BatchResult Session::run(const std::string& batch)
{
    return run(batch, {});
}

std::optional<Value> Session::variableValue(const std::string& name) const
{
    const auto it = m_vars.find(toLower(!name.empty() && name[0] == '@' ? name.substr(1) : name));
    return it == m_vars.end() ? std::nullopt : std::optional<Value>(it->second.value);
}

BatchResult Session::run(const std::string& batch, const std::vector<Parameter>& parameters)
{
    BatchResult out;
    m_line = 1;
    dateSettings() = m_dateSettings;
    validateColumnCache(); // another connection may have changed a table since the last batch
    if (!m_db) {
        addError(out, SqlError(errors::kConnectionClosed, "The connection is closed."));
        m_lastError = out.error;
        return out;
    }
    if (!Instance::isRunning(m_config)) {
        addError(out, SqlError(errors::kNetworkError, "[DBNETLIB][ConnectionWrite (send()).]General network "
                                                      "error. Check your network documentation."));
        m_lastError = out.error;
        close();
        return out;
    }
    std::optional<SqlError> error;
    // The parameters: declared before the batch, with their types' ranges and kinds of value.
    std::map<std::string, Variable> declared;
    std::map<std::string, DeclaredVariable> declaredTypes;
    std::map<std::string, Value> values;
    std::string key = m_current + '\n';
    for (const Parameter& p : parameters)
        key += p.name + ' ' + p.type + ',';
    key += '\n';
    key += batch;
    for (const Parameter& p : parameters) {
        std::vector<Token> typeToks;
        std::vector<std::string> args;
        if (tokenize(p.type, typeToks, error) && !typeToks.empty())
            for (size_t i = 1; i < typeToks.size(); ++i)
                if (typeToks[i].kind == TokKind::Number || typeToks[i].is("max"))
                    args.push_back(toLower(typeToks[i].text));
        const std::string type = typeToks.empty() ? std::string() : toLower(typeToks[0].text);
        const auto mapped = mapColumnType(type, args);
        if (!mapped) {
            addError(out, SqlError(errors::kUnknownType, "Cannot find data type " + p.type + "."));
            m_lastError = out.error;
            return out;
        }
        std::string name = toLower(p.name);
        if (!name.empty() && name[0] == '@')
            name.erase(0, 1);
        Variable& v = declared[name];
        v.ty = mapped->ty;
        v.type = SqlType::fromName(type == "integer" ? "int" : type, args).value_or(SqlType{});
        if (type == "int" || type == "integer" || type == "smallint" || type == "tinyint" || type == "bit")
            v.intType = type == "integer" ? "int" : type;
        declaredTypes[name] = {v.ty, !v.intType.empty(), v.type};
        values[name] = p.value;
    }
    forgetTriggers(); // another connection may have made or dropped one
    m_functions.clear();
    std::shared_ptr<const ParsedBatch> parsed;
    if (const auto it = m_batches.find(key); it != m_batches.end()) {
        parsed = it->second;
    } else {
        auto fresh = std::make_shared<ParsedBatch>();
        m_contextIncomplete = false;
        const TranslateContext ctx = context();
        if (!tokenize(batch, fresh->toks, error) ||
            !parseBatch(fresh->toks, fresh->stmts, error, declaredTypes, &ctx)) {
            addError(out, *error);
            m_lastError = out.error;
            return out;
        }
        if (!m_contextIncomplete) {
            if (m_batches.size() >= 64)
                m_batches.clear();
            m_batches.emplace(key, fresh);
        }
        parsed = std::move(fresh);
    }
    const std::vector<Stmt>& stmts = parsed->stmts;
    m_toks = &parsed->toks;
    m_batchText = &batch;
    m_vars.clear();
    for (const auto& [name, v] : declared) {
        m_vars[name] = v;
        try {
            assign(name, values[name]);
        } catch (const SqlError& e) {
            addError(out, e);
            m_lastError = out.error;
            m_toks = nullptr;
            return out;
        }
    }
    m_jump = Jump::None;
    m_deadlineActive = m_timeout > 0;
    m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_timeout);
    m_lastErrorNumber = 0;
    m_cancelled = false;
    m_line = 1;
    dateSettings() = m_dateSettings;
    m_batchOut = &out;
    runList(stmts, out);
    m_batchOut = nullptr;
    if (m_doomed && m_tranLevel > 0) {
        m_tranLevel = 0;
        m_doomed = false;
        m_savepoints.clear();
        try {
            execRaw("ROLLBACK");
        } catch (const SqlError&) {
            // SQLite may have ended the transaction itself
        }
        addError(out, SqlError(3998, 16,
                               "Uncommittable transaction is detected at the end of the batch. The "
                               "transaction is rolled back."));
    }
    dropScopeTables(m_scope, true); // the batch's table variables
    try {
        makeCommitsDurable(); // what a statement committed outside the usual paths
    } catch (const SqlError& e) {
        addError(out, e);
    }
    out.cancelled = m_cancelled;
    m_cancelled = false;
    m_deadlineActive = false;
    m_toks = nullptr;
    detachIdle();
    m_lastError = out.error;
    return out;
}

bool Session::execute(const std::string& batch)
{
    return run(batch).ok;
}

bool Session::openQuery(const std::string& batch, Recordset& rows)
{
    BatchResult r = run(batch);
    rows = r.resultSets.empty() ? Recordset() : std::move(r.resultSets[0]);
    rows.first();
    return r.ok;
}

bool Session::beginTrans()
{
    return execute("begin transaction");
}

bool Session::commitTrans()
{
    return execute("commit transaction");
}

bool Session::rollbackTrans()
{
    return execute("rollback transaction");
}

} // namespace sqlserver

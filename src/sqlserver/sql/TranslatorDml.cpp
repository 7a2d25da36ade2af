// Statements that change data or schema: insert, update, delete, create and drop table and index.
#include "sqlserver/sql/DateTriggers.h"
#include "sqlserver/sql/Translator.h"

#include "sqlserver/sql/types/Decimal.h"

#include <cctype>
#include <cstdlib>

namespace sqlserver {

namespace {

std::string replaceColumn(std::string check, const std::string& quotedColumn)
{
    for (size_t p; (p = check.find("%c")) != std::string::npos;)
        check.replace(p, 2, quotedColumn);
    return check;
}

bool isSystemView(const std::string& name)
{
    const std::string n = toLower(name);
    return n == "sysobjects" || n == "syscolumns" || n == "sysdatabases" || n == "sysfiles" ||
           n == "sysindexes";
}

// The logins, the instance's internal tables, SQLite's own and the sys schema: never written by T-SQL.
bool isInternalTable(const std::string& name, const std::string& schema)
{
    const std::string n = toLower(name);
    return n == "syslogins" || n.rfind("__ruvir", 0) == 0 || n.rfind("sqlite_", 0) == 0 ||
           equalsIgnoreCase(schema, "sys") || equalsIgnoreCase(schema, "information_schema") ||
           n == "systypes";
}

} // namespace

namespace {

// The SQLite declared type of a column: the word that gives SQLite's type affinity, then the SQL Server
// type, which SQLite keeps with the table and reports for each result column. No SQL Server type name
// holds "INT" where the affinity is another (SQLite's first rule), and "max" is written -1.
std::string declaredType(const std::string& affinity, const std::string& n,
                         const std::vector<std::string>& args)
{
    std::string d = affinity + " " + n;
    if (!args.empty()) {
        d += "(";
        for (size_t i = 0; i < args.size(); ++i)
            d += (i ? "," : "") + (args[i] == "max" ? std::string("-1") : args[i]);
        d += ")";
    }
    for (char& ch : d)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return d;
}

} // namespace

std::string columnTypeOfDeclared(const std::string& declared)
{
    const std::string d = toLower(declared);
    if (d == "int" || d == "integer")
        return "int";
    if (d == "real")
        return "float";
    if (d == "blob")
        return "varbinary(max)";
    const size_t space = d.find(' ');
    if (space == std::string::npos)
        return {};
    std::string type = d.substr(space + 1);
    if (const size_t max = type.find("(-1)"); max != std::string::npos)
        type.replace(max, 4, "(max)");
    return type;
}

std::optional<ColumnType> mapColumnType(const std::string& n, const std::vector<std::string>& args)
{
    ColumnType c;
    const std::string width = args.empty() ? "1" : args[0];
    if (n == "tinyint" || n == "smallint" || n == "int" || n == "integer" || n == "bigint" || n == "bit") {
        // not "INTEGER": a primary key must not become an alias of the rowid
        c.declared = n == "int" || n == "integer" ? "INT" : declaredType("INT", n, {});
        c.ty = Ty::Num;
        if (n == "tinyint")
            c.check = "%c BETWEEN 0 AND 255";
        else if (n == "smallint")
            c.check = "%c BETWEEN -32768 AND 32767";
        else if (n == "int" || n == "integer")
            c.check = "%c BETWEEN -2147483648 AND 2147483647";
        else if (n == "bit")
            c.check = "%c IN (0, 1)";
        if (!c.check.empty())
            c.checkName = "ruvir_range_" + (n == "integer" ? std::string("int") : n);
        return c;
    }
    if (n == "varchar" || n == "char" || n == "nvarchar" || n == "nchar" || n == "text" || n == "ntext" ||
        n == "sysname" || n == "uniqueidentifier") {
        c.declared = declaredType("TEXT", n, args) + " COLLATE NOCASE";
        c.ty = Ty::Str;
        if (n == "sysname") {
            c.check = "length(%c) <= 128";
        } else if ((n == "varchar" || n == "char") && width != "max") {
            c.check = "ruvir_gbklen(%c) <= " + width; // widths count GBK bytes, as on a Chinese system
        } else if ((n == "nvarchar" || n == "nchar") && width != "max") {
            c.check = "length(%c) <= " + width;
        }
        if (!c.check.empty())
            c.checkName = "ruvir_width";
        return c;
    }
    if (n == "datetime" || n == "smalldatetime" || n == "date" || n == "time" || n == "datetime2" ||
        n == "datetimeoffset") {
        c.declared = declaredType("TEXT", n, args);
        c.ty = Ty::Str;
        return c;
    }
    if (n == "decimal" || n == "numeric" || n == "money" || n == "smallmoney") {
        // Held as integers scaled by the type's scale; nothing else may be stored there.
        c.declared = declaredType("NUMERIC", n, args);
        c.ty = Ty::Num;
        const bool wide =
            (n == "decimal" || n == "numeric") && !args.empty() && std::atoi(args[0].c_str()) > 18;
        c.check = wide ? "typeof(%c) IN ('blob', 'null')" : "typeof(%c) IN ('integer', 'null')";
        c.checkName = "ruvir_exact";
        return c;
    }
    if (n == "float" || n == "real") {
        c.declared = declaredType("REAL", n, args);
        c.ty = Ty::Num;
        return c;
    }
    if (n == "binary" || n == "varbinary" || n == "image" || n == "timestamp") {
        c.declared = declaredType("BLOB", n, args);
        return c;
    }
    return std::nullopt;
}

std::string Translator::targetTable(const ObjectName& n, Translation& t)
{
    if (isSystemView(n.name) || isInternalTable(n.name, n.schema))
        throw SqlError(errors::kAdHocCatalogUpdate, "Ad hoc updates to system catalogs are not allowed.");
    t.targetDb = n.db.empty() ? m_ctx.currentDb : n.db;
    t.targetTable = n.name;
    useDatabase(t.targetDb);
    return quoteName(t.targetDb) + "." + quoteName(n.name);
}

Translation Translator::insert()
{
    Translation t;
    t.kind = Translation::Insert;
    expect("insert");
    accept("into");
    const ObjectName n = objectName();
    t.sql = "INSERT INTO " + targetTable(n, t);
    const auto identity = m_ctx.identity ? m_ctx.identity(t.targetDb, n.name) : std::nullopt;
    bool explicitIdentity = false;
    // The target columns' types: every value is converted to its column's type.
    std::vector<SqlType> types;
    if (peek().isPunct("(") && !peek(1).is("select")) {
        next();
        t.sql += " (";
        bool first = true;
        do {
            const std::string column = nameToken();
            explicitIdentity = explicitIdentity || (identity && equalsIgnoreCase(column, identity->column));
            types.push_back(tableColumnType(t.targetDb, t.targetTable, column));
            t.sql += (first ? "" : ", ") + quoteName(column);
            first = false;
        } while (acceptPunct(","));
        expectPunct(")");
        t.sql += ")";
    } else if (identity && !peek().is("default")) {
        if (identity->insertOn)
            throw SqlError(8101, 16,
                           "An explicit value for the identity column in table '" + n.name +
                               "' can only be specified when a column list is used and IDENTITY_INSERT "
                               "is ON.");
        // Without a column list the values are for every column but the identity.
        std::string list;
        for (const auto& c : identity->columns)
            if (!equalsIgnoreCase(c, identity->column)) {
                list += (list.empty() ? "" : ", ") + quoteName(c);
                types.push_back(tableColumnType(t.targetDb, t.targetTable, c));
            }
        t.sql += " (" + list + ")";
    } else if (m_ctx.tableColumns) {
        for (const auto& column : m_ctx.tableColumns(t.targetDb, t.targetTable))
            types.push_back(tableColumnType(t.targetDb, t.targetTable, column.first));
    }
    if (explicitIdentity) {
        if (!identity->insertOn)
            throw SqlError(544, 16,
                           "Cannot insert explicit value for identity column in table '" + n.name +
                               "' when IDENTITY_INSERT is set to OFF.");
        // A value past the current identity value becomes the current one.
        const std::string c = quoteName(identity->column),
                          table = quoteName(t.targetDb) + "." + quoteName(n.name);
        t.followUp.push_back(
            "UPDATE " + quoteName(t.targetDb) +
            ".\"__ruvir_identity\" SET current = (SELECT CASE WHEN increment > 0 THEN "
            "max(coalesce(current, hi), hi) ELSE min(coalesce(current, lo), lo) END FROM (SELECT "
            "max(" +
            c + ") AS hi, min(" + c + ") AS lo FROM " + table +
            ")) WHERE table_name = " + quoteString(n.name) + " AND EXISTS (SELECT 1 FROM " + table + ")");
    }
    const std::string returning = peek().is("output") ? outputClause(t) : std::string();
    if (accept("values")) {
        t.sql += " VALUES ";
        bool firstRow = true;
        do {
            expectPunct("(");
            t.sql += std::string(firstRow ? "" : ", ") + "(";
            firstRow = false;
            size_t column = 0;
            do {
                Expr value = orExpr();
                if (column < types.size())
                    value = convertTo(value, types[column]);
                t.sql += (column ? ", " : "") + value.sql;
                ++column;
            } while (acceptPunct(","));
            expectPunct(")");
            t.sql += ")";
        } while (acceptPunct(","));
    } else if (peek().is("select") || peek().isPunct("(")) {
        m_targetTypes = types;
        t.sql += " " + select();
    } else if (accept("default")) {
        expect("values");
        t.sql += " DEFAULT VALUES";
    } else if (peek().is("exec") || peek().is("execute")) {
        unsupported("INSERT ... EXECUTE");
    } else {
        syntaxError();
    }
    t.sql += returning;
    return t;
}

std::string Translator::outputClause(Translation& t)
{
    expect("output");
    std::string list;
    const auto add = [&](const std::string& column, const std::string& alias) {
        list += (list.empty() ? " RETURNING " : ", ") + quoteName(column) + " AS " + quoteName(alias);
        t.columnTypes.push_back(tableColumnType(t.targetDb, t.targetTable, column));
    };
    do {
        if (!accept("inserted"))
            unsupported("OUTPUT of anything but inserted columns");
        expectPunct(".");
        if (acceptPunct("*")) {
            if (m_ctx.tableColumns)
                for (const auto& column : m_ctx.tableColumns(t.targetDb, t.targetTable))
                    add(column.first, column.first);
            continue;
        }
        const std::string column = nameToken();
        std::string alias = column;
        if (accept("as") || peek().kind == TokKind::QuotedName ||
            (peek().kind == TokKind::Ident && !isReserved(peek()) && !peek().is("values") &&
             !peek().is("select") && !peek().is("default")))
            alias = nameToken();
        add(column, alias);
    } while (acceptPunct(","));
    if (peek().is("into"))
        unsupported("OUTPUT ... INTO");
    t.returnsRows = true;
    return list;
}

Translation Translator::update()
{
    Translation t;
    t.kind = Translation::Update;
    expect("update");
    const ObjectName n = objectName();
    expect("set");
    // The target and the FROM's tables are in scope; the target table answers to its own name.
    const size_t fromPos = findFrom(m_pos);
    Scope scope(*this, fromPos);
    const std::string targetDb = n.db.empty() ? m_ctx.currentDb : n.db;
    std::string targetName = n.name;
    bool inFrom = false;
    for (const ScopeTable& st : m_scopes.back())
        if (equalsIgnoreCase(st.alias, n.name) || (st.alias.empty() && equalsIgnoreCase(st.table, n.name))) {
            targetName = st.table;
            inFrom = true;
        }
    if (!inFrom)
        m_scopes.back().push_back({"", targetDb, "", n.name, {}});
    std::string set;
    do {
        if (peek().kind == TokKind::Variable)
            unsupported("assignment to a variable in UPDATE");
        std::string column = nameToken();
        if (acceptPunct("."))
            column = nameToken(); // alias.column: SQLite names the target's columns bare
        expectPunct("=");
        t.setColumns.push_back(column);
        Expr value = convertTo(orExpr(), tableColumnType(targetDb, targetName, column));
        set += (set.empty() ? "" : ", ") + quoteName(column) + " = " + value.sql;
    } while (acceptPunct(","));
    std::vector<FromItem> from;
    if (peek().is("from"))
        from = fromItems();
    std::string where;
    if (accept("where"))
        where = orExpr().sql;

    // T-SQL names the updated table (or its alias) again in FROM; SQLite joins the target itself, so
    // that item leaves the FROM list, lends its alias to the target, and its join condition joins WHERE.
    const size_t k = targetItem(from, n);
    std::vector<std::string> conditions;
    std::string alias;
    if (k < from.size()) {
        for (const auto& f : from)
            if (f.join != "" && f.join != ", " && f.join != " JOIN " && f.join != " CROSS JOIN ")
                unsupported("UPDATE ... FROM with an outer join");
        t.sql = "UPDATE " + targetTable(from[k].table, t);
        alias = from[k].alias.empty() ? from[k].table.name : from[k].alias;
        // Inner joins only: every join condition may move to WHERE, the joins become a plain list.
        if (!from[k].on.empty())
            conditions.push_back(from[k].on);
        from.erase(from.begin() + static_cast<long>(k));
        for (auto& f : from) {
            if (!f.on.empty())
                conditions.push_back(f.on);
            f.on.clear();
            f.join = ", ";
        }
        t.sql += " AS " + quoteName(alias);
    } else {
        t.sql = "UPDATE " + targetTable(n, t);
    }
    t.sql += " SET " + set;
    if (!from.empty())
        t.sql += " FROM " + joinItems(from);
    if (!where.empty())
        conditions.push_back(where);
    for (size_t i = 0; i < conditions.size(); ++i)
        t.sql += (i ? " AND (" : " WHERE (") + conditions[i] + ")";
    return t;
}

size_t Translator::targetItem(const std::vector<FromItem>& from, const ObjectName& n) const
{
    // The target of UPDATE or DELETE ... FROM is the FROM item it names by alias; by table name, the one
    // unaliased reference of that table, or its only reference when that one is aliased. A table named
    // several times, each with an alias, leaves the target unclear, as SQL Server says.
    auto sameTable = [&](const FromItem& f) {
        return f.isTable && equalsIgnoreCase(f.table.name, n.name) &&
               (n.db.empty() || equalsIgnoreCase(f.table.db.empty() ? m_ctx.currentDb : f.table.db, n.db));
    };
    size_t byTable = from.size(), references = 0;
    for (size_t i = 0; i < from.size(); ++i) {
        const FromItem& f = from[i];
        if (f.isTable && !f.alias.empty() && equalsIgnoreCase(f.alias, n.name) && n.db.empty())
            return i;
        if (sameTable(f)) {
            ++references;
            if (f.alias.empty() || byTable == from.size())
                byTable = f.alias.empty() ? i : (byTable == from.size() ? i : byTable);
        }
    }
    for (size_t i = 0; i < from.size(); ++i)
        if (sameTable(from[i]) && from[i].alias.empty())
            return i;
    if (references == 1)
        return byTable;
    if (references > 1)
        throw SqlError(8154, 16, "The table '" + n.name + "' is ambiguous.");
    return from.size();
}

Translation Translator::remove()
{
    Translation t;
    t.kind = Translation::Delete;
    expect("delete");
    accept("from");
    const ObjectName n = objectName();
    if (!peek().is("from")) {
        t.sql = "DELETE FROM " + targetTable(n, t);
        Scope scope(*this, std::string::npos);
        m_scopes.back().push_back({"", t.targetDb, "", n.name, {}});
        if (accept("where"))
            t.sql += " WHERE " + orExpr().sql;
        return t;
    }
    // DELETE A FROM T A JOIN ... / DELETE FROM T FROM ...: the rows are chosen by a query over the
    // joined sources and deleted by rowid.
    Scope scope(*this, m_pos);
    std::vector<FromItem> from = fromItems();
    std::string where;
    if (accept("where"))
        where = " WHERE " + orExpr().sql;
    if (const size_t k = targetItem(from, n); k < from.size()) {
        {
            const FromItem& f = from[k];
            const std::string alias = f.alias.empty() ? f.table.name : f.alias;
            t.sql = "DELETE FROM " + targetTable(f.table, t) + " WHERE rowid IN (SELECT " + quoteName(alias) +
                    ".rowid FROM " + joinItems(from) + where + ")";
            return t;
        }
    }
    const std::string target = targetTable(n, t);
    t.sql = "DELETE FROM " + target + " WHERE rowid IN (SELECT " + quoteName(n.name) + ".rowid FROM " +
            target + ", " + joinItems(from) + where + ")";
    return t;
}

std::string Translator::columnDefinition(const std::string& table, std::vector<std::string>& pkCols,
                                         std::string& pkName, int columnNumber)
{
    const std::string column = nameToken();
    const std::string qcol = quoteName(column);
    TypeSpec type = typeSpec();
    std::optional<ColumnType> mapped = mapColumnType(type.name, type.args);
    std::string baseName = type.name;
    std::vector<std::string> typeArgs = type.args;
    if (!mapped && m_ctx.userType) {
        const std::string base =
            m_ctx.userType(m_databases.empty() ? m_ctx.currentDb : m_databases.back(), type.name);
        std::vector<Token> toks;
        std::optional<SqlError> err;
        if (!base.empty() && tokenize(base, toks, err)) {
            Translator inner(toks, 0, m_ctx);
            const TypeSpec baseType = inner.typeSpec();
            mapped = mapColumnType(baseType.name, baseType.args);
            baseName = baseType.name;
            typeArgs = baseType.args;
        }
        if (!mapped)
            throw SqlError(errors::kUnknownType, "Column, parameter, or variable #" +
                                                     std::to_string(columnNumber) +
                                                     ": Cannot find data type " + type.written + ".");
    }
    if (!mapped)
        mapped = ColumnType{"TEXT", "", "", Ty::Unknown}; // only while checking a batch
    std::string sql = qcol + " " + mapped->declared;
    bool notNull = false;
    bool identity = false;
    bool inlinePk = false;
    std::string constraintName;
    for (;;) {
        if (accept("constraint")) {
            constraintName = nameToken();
            continue;
        }
        if (accept("null"))
            continue;
        if (peek().is("not") && peek(1).is("null")) {
            next();
            next();
            notNull = true;
        } else if (accept("primary")) {
            expect("key");
            if (!accept("clustered"))
                accept("nonclustered");
            pkCols.push_back(column);
            pkName = constraintName.empty() ? "PK_" + displayTableName(table) : constraintName;
            inlinePk = true;
        } else if (accept("unique")) {
            if (!accept("clustered"))
                accept("nonclustered");
            sql += " UNIQUE";
        } else if (accept("default")) {
            const size_t start = m_pos;
            Expr value = unary();
            const SqlType exact = SqlType::fromName(baseName, type.args).value_or(SqlType{});
            if (exact.isExact()) {
                // A constant default is stored scaled, like every value of the column.
                std::string text;
                for (size_t i = start; i < m_pos; ++i)
                    if (!m_toks[i].isPunct("(") && !m_toks[i].isPunct(")"))
                        text += m_toks[i].text;
                dec::Int v;
                if (dec::parse(text, exact.s(), v, exact.kind != SqlType::Decimal) == dec::Status::Ok)
                    value.sql = dec::format(v, 0);
                else if (!value.type.known() || value.sql != "NULL")
                    unsupported("a default of a decimal or money column that is not a constant");
            }
            sql += " DEFAULT (" + value.sql + ")";
        } else if (accept("identity")) {
            identity = true;
            const bool wholeNumber = mapped->ty == Ty::Num && baseName != "float" && baseName != "real" &&
                                     baseName != "money" && baseName != "smallmoney" && baseName != "bit" &&
                                     (baseName != "decimal" && baseName != "numeric"
                                          ? true
                                          : type.args.size() < 2 || type.args[1] == "0");
            if (!wholeNumber)
                throw SqlError(2749, 16,
                               "Identity column '" + column +
                                   "' must be of data type int, bigint, smallint, tinyint, or decimal or "
                                   "numeric with a scale of 0, and constrained to be nonnullable.");
            sql += identityColumn(table, column);
        } else if (accept("check")) {
            expectPunct("(");
            sql += " CHECK (" + orExpr().sql + ")";
            expectPunct(")");
        } else if (accept("foreign") || accept("references")) {
            if (m_toks[m_pos - 1].is("foreign")) {
                expect("key");
                expect("references");
            }
            m_foreignKeys.push_back(references(table, constraintName, {column}));
        } else if (accept("collate")) {
            nameToken(); // the instance compares texts without regard to case
        } else {
            break;
        }
        constraintName.clear();
    }
    if (notNull || inlinePk || identity)
        sql += " NOT NULL";
    if (baseName == "datetime" || baseName == "smalldatetime" || baseName == "date")
        m_dateColumns.emplace_back(column, baseName);
    else if (const auto t = SqlType::fromName(baseName, typeArgs); t && t->hasFraction())
        m_dateColumns.emplace_back(column, t->name());
    if (!mapped->check.empty())
        sql += " CONSTRAINT " + quoteName(mapped->checkName) + " CHECK (" +
               replaceColumn(mapped->check, qcol) + ")";
    return sql;
}

Translation Translator::createTable()
{
    return createTableBody(objectName());
}

Translation Translator::tableVariable(const std::string& name)
{
    expect("table");
    ObjectName n;
    n.db = kTempSchema;
    n.name = tableVariableTable(name, m_ctx.variableScope);
    n.written = "@" + name;
    return createTableBody(n);
}

Translation Translator::createTableBody(const ObjectName& n)
{
    Translation t;
    t.kind = Translation::CreateTable;
    const std::string target = targetTable(n, t);
    expectPunct("(");
    std::vector<std::string> parts;
    std::vector<std::string> pkCols;
    std::string pkName;
    int columnNumber = 0;
    do {
        if (peek().isPunct(")"))
            break; // a trailing comma is accepted, as SQL Server does
        std::string constraintName;
        if (accept("constraint"))
            constraintName = nameToken();
        if (accept("primary")) {
            expect("key");
            if (!accept("clustered"))
                accept("nonclustered");
            if (!pkCols.empty())
                throw SqlError(errors::kMultiplePrimaryKeys,
                               "Cannot add multiple PRIMARY KEY constraints to table '" + n.name + "'.");
            expectPunct("(");
            do {
                pkCols.push_back(nameToken());
                if (!accept("asc"))
                    accept("desc");
            } while (acceptPunct(","));
            expectPunct(")");
            pkName = constraintName.empty() ? "PK_" + displayTableName(n.name) : constraintName;
        } else if (accept("unique")) {
            if (!accept("clustered"))
                accept("nonclustered");
            expectPunct("(");
            std::string cols;
            do
                cols += (cols.empty() ? "" : ", ") + quoteName(nameToken());
            while (acceptPunct(","));
            expectPunct(")");
            parts.push_back("UNIQUE (" + cols + ")");
        } else if (accept("check")) {
            expectPunct("(");
            parts.push_back("CHECK (" + orExpr().sql + ")");
            expectPunct(")");
        } else if (accept("foreign")) {
            expect("key");
            std::vector<std::string> cols = nameList();
            expect("references");
            m_foreignKeys.push_back(references(n.name, constraintName, std::move(cols)));
        } else if (!constraintName.empty()) {
            syntaxError();
        } else {
            parts.push_back(columnDefinition(n.name, pkCols, pkName, ++columnNumber));
        }
    } while (acceptPunct(","));
    expectPunct(")");
    if (accept("on"))
        nameToken(); // filegroup
    std::string sql = "CREATE TABLE " + target + " (";
    for (size_t i = 0; i < parts.size(); ++i)
        sql += (i ? ", " : "") + parts[i];
    if (!pkCols.empty()) {
        std::string cols;
        for (const auto& c : pkCols)
            cols += (cols.empty() ? "" : ", ") + quoteName(c);
        sql += ", CONSTRAINT " + quoteName(pkName) + " PRIMARY KEY (" + cols + ")";
    }
    t.followUp = dateTriggers(t.targetDb, n.name);
    constraintStatements(t, n.name);
    if (!pkCols.empty())
        t.followUp.push_back("INSERT INTO " + quoteName(t.targetDb) +
                             ".\"__ruvir_constraints\"(table_name, name, kind) VALUES (" +
                             quoteString(n.name) + ", " + quoteString(pkName) + ", 'PK')");
    t.sql = sql + ")";
    return t;
}

// Date columns hold one canonical text form (sql/DateTriggers.h).
std::vector<std::string> Translator::dateTriggers(const std::string& db, const std::string& table)
{
    std::vector<std::string> out;
    for (const auto& [column, kind] : m_dateColumns) {
        out.push_back(dateTriggerSql(db, table, column, kind, true));
        out.push_back(dateTriggerSql(db, table, column, kind, false));
    }
    m_dateColumns.clear();
    return out;
}

Translation Translator::alterTable()
{
    Translation t;
    t.kind = Translation::AlterTable;
    expect("alter");
    expect("table");
    const ObjectName n = objectName();
    const std::string target = targetTable(n, t);
    if (alterConstraints(n, t))
        return t;
    if (accept("add")) {
        accept("column");
        std::vector<std::string> pkCols;
        std::string pkName;
        const std::string column = columnDefinition(n.name, pkCols, pkName, 1);
        if (!pkCols.empty())
            unsupported("ALTER TABLE ... ADD of a primary key column");
        t.sql = "ALTER TABLE " + target + " ADD COLUMN " + column;
        // further columns of the same ADD run after the first
        while (acceptPunct(","))
            t.followUp.push_back("ALTER TABLE " + target + " ADD COLUMN " +
                                 columnDefinition(n.name, pkCols, pkName, 1));
        for (auto& trigger : dateTriggers(t.targetDb, n.name))
            t.followUp.push_back(std::move(trigger));
        constraintStatements(t, n.name);
        return t;
    }
    if (accept("drop")) {
        if (!accept("column"))
            unsupported("ALTER TABLE ... DROP other than DROP COLUMN");
        const std::string column = nameToken();
        // The date-form triggers of the column would stop SQLite from dropping it.
        for (const char* suffix : {".ins", ".upd"})
            t.before.push_back("DROP TRIGGER IF EXISTS " + quoteName(t.targetDb) + "." +
                               quoteName(n.name + "." + column + suffix));
        t.sql = "ALTER TABLE " + target + " DROP COLUMN " + quoteName(column);
        return t;
    }
    unsupported("ALTER TABLE ... " + toLower(peek().text));
}

Translation Translator::createIndex(bool unique)
{
    Translation t;
    t.kind = Translation::CreateIndex;
    const std::string index = nameToken();
    expect("on");
    const ObjectName n = objectName();
    targetTable(n, t);
    expectPunct("(");
    std::string cols;
    do {
        cols += (cols.empty() ? "" : ", ") + quoteName(nameToken());
        if (accept("desc"))
            cols += " DESC";
        else
            accept("asc");
    } while (acceptPunct(","));
    expectPunct(")");
    if (accept("with")) {
        expectPunct("(");
        while (!peek().isPunct(")") && peek().kind != TokKind::End)
            next();
        expectPunct(")");
    }
    // Index names are per table on SQL Server but per database in SQLite.
    t.sql = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + quoteName(t.targetDb) + "." +
            quoteName(n.name + "." + index) + " ON " + quoteName(n.name) + " (" + cols + ")";
    return t;
}

Translation Translator::drop()
{
    Translation t;
    expect("drop");
    if (accept("table")) {
        t.kind = Translation::DropTable;
        const ObjectName n = objectName();
        t.sql = "DROP TABLE " + targetTable(n, t);
        t.before.push_back(identityCatalogue(t.targetDb));
        t.followUp.push_back("DELETE FROM " + quoteName(t.targetDb) +
                             ".\"__ruvir_identity\" WHERE table_name = " + quoteString(n.name));
        t.followUp.push_back("DELETE FROM " + quoteName(t.targetDb) +
                             ".\"__ruvir_constraints\" WHERE table_name = " + quoteString(n.name) +
                             " COLLATE NOCASE");
        if (peek().isPunct(","))
            unsupported("DROP TABLE of several tables in one statement");
        return t;
    }
    if (accept("view")) {
        t.kind = Translation::DropTable;
        const ObjectName n = objectName();
        t.sql = "DROP VIEW " + targetTable(n, t);
        return t;
    }
    if (accept("index")) {
        t.kind = Translation::DropIndex;
        ObjectName n = objectName();
        std::string index;
        if (accept("on")) {
            index = n.name;
            n = objectName();
        } else {
            if (n.schema.empty())
                syntaxError();
            index = n.name;
            n.name = n.schema;
            n.schema.clear();
            if (!n.db.empty()) {
                n.schema = n.db;
                n.db.clear();
            }
        }
        targetTable(n, t);
        t.sql = "DROP INDEX " + quoteName(t.targetDb) + "." + quoteName(n.name + "." + index);
        return t;
    }
    unsupported("DROP " + toLower(peek().text));
}

} // namespace sqlserver

// MERGE: the source's rows are paired with the target's by the ON condition into a work table that holds,
// for each pair (or lone row), the WHEN clause whose action it takes. Each clause then runs as the UPDATE,
// DELETE or INSERT it stands for, joined to that table, so that triggers, constraints and conversions are
// those of the plain statements; OUTPUT reads the rows that temporary SQLite triggers kept as they changed.
#include "sqlserver/sql/Translator.h"

#include <cctype>

namespace sqlserver {

namespace {

std::string temp(const std::string& table)
{
    return quoteName(kTempSchema) + "." + quoteName(table);
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

const char* const kClauseNames[] = {"WHEN MATCHED", "WHEN NOT MATCHED", "WHEN NOT MATCHED BY SOURCE"};

} // namespace

Translation Translator::merge()
{
    const size_t at = m_pos;
    expect("merge");
    if (peek().is("top"))
        unsupported("MERGE TOP");
    accept("into");
    const ObjectName target = objectName();
    if (peek().is("with") && peek(1).isPunct("(")) { // table hints
        next();
        next();
        while (!peek().isPunct(")") && peek().kind != TokKind::End)
            next();
        expectPunct(")");
    }
    Translation t;
    t.kind = Translation::Merge;
    const std::string targetSql = targetTable(target, t);
    const std::string targetDb = t.targetDb;
    std::string targetAlias = target.name;
    if (accept("as"))
        targetAlias = nameToken();
    else if (peek().kind == TokKind::QuotedName ||
             (peek().kind == TokKind::Ident && !isReserved(peek()) && !peek().is("using")))
        targetAlias = next().text;
    const std::string ta = quoteName(targetAlias);

    auto plan = std::make_shared<MergePlan>();
    const std::string suffix = "@" + std::to_string(m_ctx.variableScope) + "@" + std::to_string(at);
    const std::string work = temp("merge.work" + suffix);

    // The source: a table is read in place (its rowid names a row); a derived table, VALUES or a view is
    // kept in a table of its own first.
    expect("using");
    const size_t sourcePos = m_pos;
    FromItem source = tableSource();
    std::string sourceAlias = source.alias.empty() ? source.table.name : source.alias;
    if (sourceAlias.empty())
        syntaxError();
    ScopeTable sourceScope{sourceAlias, "", "", "", {}};
    std::string sourceSql;
    if (source.isTable) {
        sourceSql = source.bare;
        sourceScope.db = source.table.db.empty() ? m_ctx.currentDb : source.table.db;
        sourceScope.schema = source.table.schema;
        sourceScope.table = source.table.name;
    } else {
        sourceSql = temp("merge.source" + suffix);
        if (m_toks[sourcePos].isPunct("("))
            sourceScope.columns = derivedTable(sourcePos).columns;
        Translation copy;
        copy.kind = Translation::CreateTable;
        copy.sql = "CREATE TABLE " + sourceSql + " AS SELECT * FROM " + source.bare;
        plan->prepare.push_back(std::move(copy));
        plan->cleanup.push_back("DROP TABLE IF EXISTS " + sourceSql);
    }
    const std::string sa = quoteName(sourceAlias);

    Scope scope(*this, std::string::npos);
    m_scopes.back().push_back({targetAlias, targetDb, target.schema, target.name, {}});
    m_scopes.back().push_back(sourceScope);
    expect("on");
    const std::string on = orExpr().sql;

    // The WHEN clauses: their kind, condition and action.
    struct Clause
    {
        int kind = 0; // 0 matched, 1 not matched by target, 2 not matched by source
        std::string condition;
        Translation action;
    };
    std::vector<Clause> clauses;
    int counts[3][3] = {}; // by kind, then by action: update, delete, insert
    while (accept("when")) {
        Clause c;
        if (!accept("matched")) {
            expect("not");
            expect("matched");
            c.kind = 1;
            if (accept("by")) {
                if (accept("source"))
                    c.kind = 2;
                else
                    expect("target");
            }
        }
        if (accept("and")) {
            c.condition = orExpr().sql;
            for (const auto& before : clauses)
                if (before.kind == c.kind && before.condition.empty())
                    throw SqlError(errors::kMergeClauseOrder,
                                   std::string("In a MERGE statement, a '") + kClauseNames[c.kind] +
                                       "' clause with a search condition cannot appear after a '" +
                                       kClauseNames[c.kind] + "' clause with no search condition.");
        }
        expect("then");
        const std::string k = std::to_string(clauses.size() + 1);
        const std::string actionName = toLower(peek().text);
        const int action = actionName == "update"   ? 0
                           : actionName == "delete" ? 1
                           : actionName == "insert" ? 2
                                                    : -1;
        if (action < 0)
            syntaxError();
        if ((action == 2) != (c.kind == 1))
            throw SqlError(errors::kMergeActionNotAllowed,
                           "An action of type '" + upper(actionName) + "' is not allowed in the '" +
                               kClauseNames[c.kind] + "' clause of a MERGE statement.");
        if (++counts[c.kind][action] > 1 || (c.kind == 1 && clauses.size() > 0 && counts[1][2] > 1))
            throw SqlError(errors::kMergeActionTwice,
                           "An action of type '" + std::string(kClauseNames[c.kind]) +
                               "' cannot appear more than once in a '" + upper(actionName) +
                               "' clause of a MERGE statement.");
        next();
        Translation& a = c.action;
        a.targetDb = targetDb;
        a.targetTable = target.name;
        if (action == 0) {
            a.kind = Translation::Update;
            expect("set");
            std::string set;
            do {
                std::string column = nameToken();
                if (acceptPunct("."))
                    column = nameToken();
                expectPunct("=");
                const Expr value = convertTo(orExpr(), tableColumnType(targetDb, target.name, column));
                a.setColumns.push_back(column);
                set += (set.empty() ? "" : ", ") + quoteName(column) + " = " + value.sql;
            } while (acceptPunct(","));
            a.sql = "UPDATE " + targetSql + " AS " + ta + " SET " + set + " FROM " + work +
                    " AS \"merge@w\" LEFT JOIN " + sourceSql + " AS " + sa + " ON " + sa +
                    ".rowid = \"merge@w\".srow WHERE " + ta +
                    ".rowid = \"merge@w\".trow AND \"merge@w\".act = " + k;
        } else if (action == 1) {
            a.kind = Translation::Delete;
            a.sql = "DELETE FROM " + targetSql + " WHERE rowid IN (SELECT trow FROM " + work +
                    " WHERE act = " + k + ")";
        } else {
            a.kind = Translation::Insert;
            const auto identity = m_ctx.identity ? m_ctx.identity(targetDb, target.name) : std::nullopt;
            std::vector<std::string> columns;
            if (acceptPunct("(")) {
                do
                    columns.push_back(nameToken());
                while (acceptPunct(","));
                expectPunct(")");
                for (const auto& column : columns)
                    if (identity && equalsIgnoreCase(column, identity->column) && !identity->insertOn)
                        throw SqlError(544, 16,
                                       "Cannot insert explicit value for identity column in table '" +
                                           target.name + "' when IDENTITY_INSERT is set to OFF.");
            } else if (m_ctx.tableColumns) {
                for (const auto& column : m_ctx.tableColumns(targetDb, target.name))
                    if (!identity || !equalsIgnoreCase(column.first, identity->column))
                        columns.push_back(column.first);
            }
            if (accept("default")) {
                expect("values");
                unsupported("INSERT DEFAULT VALUES in MERGE");
            }
            expect("values");
            expectPunct("(");
            std::string list, values;
            size_t i = 0;
            do {
                Expr value = orExpr();
                if (i < columns.size())
                    value = convertTo(value, tableColumnType(targetDb, target.name, columns[i]));
                values += (i ? ", " : "") + value.sql;
                ++i;
            } while (acceptPunct(","));
            expectPunct(")");
            if (m_ctx.tableColumns && i != columns.size())
                throw SqlError(i > columns.size() ? 110 : 109, 15,
                               i > columns.size()
                                   ? "There are fewer columns in the INSERT statement than values "
                                     "specified in the VALUES clause. The number of values in the "
                                     "VALUES clause must match the number of columns specified in "
                                     "the INSERT statement."
                                   : "There are more columns in the INSERT statement than values "
                                     "specified in the VALUES clause. The number of values in the "
                                     "VALUES clause must match the number of columns specified in "
                                     "the INSERT statement.");
            for (size_t j = 0; j < columns.size(); ++j)
                list += (j ? ", " : "") + quoteName(columns[j]);
            a.sql = "INSERT INTO " + targetSql + (list.empty() ? "" : " (" + list + ")") + " SELECT " +
                    values + " FROM " + work + " AS \"merge@w\" JOIN " + sourceSql + " AS " + sa + " ON " +
                    sa + ".rowid = \"merge@w\".srow WHERE \"merge@w\".act = " + k +
                    " ORDER BY \"merge@w\".srow";
        }
        clauses.push_back(std::move(c));
    }
    if (clauses.empty())
        syntaxError();

    // The pairs and their actions: every source row with its matches (or none), then the target rows no
    // source row matches when a clause is for them.
    auto actionCase = [&](int kind) {
        std::string sql = "CASE";
        for (size_t i = 0; i < clauses.size(); ++i)
            if (clauses[i].kind == kind)
                sql += " WHEN " +
                       (clauses[i].condition.empty() ? std::string("1") : "(" + clauses[i].condition + ")") +
                       " THEN " + std::to_string(i + 1);
        return sql == "CASE" ? std::string("0") : sql + " ELSE 0 END";
    };
    Translation pairs;
    pairs.kind = Translation::CreateTable;
    pairs.sql = "CREATE TABLE " + work + " AS SELECT " + ta + ".rowid AS trow, " + sa +
                ".rowid AS srow, CASE WHEN " + ta + ".rowid IS NULL THEN " + actionCase(1) + " ELSE " +
                actionCase(0) + " END AS act FROM " + sourceSql + " AS " + sa + " LEFT JOIN " + targetSql +
                " AS " + ta + " ON " + on;
    if (counts[2][0] + counts[2][1] > 0)
        pairs.sql += " UNION ALL SELECT " + ta + ".rowid, NULL, " + actionCase(2) + " FROM " + targetSql +
                     " AS " + ta + " WHERE NOT EXISTS (SELECT 1 FROM " + sourceSql + " AS " + sa + " WHERE " +
                     on + ")";
    plan->prepare.push_back(std::move(pairs));
    plan->cleanup.push_back("DROP TABLE IF EXISTS " + work);
    if (counts[0][0] + counts[0][1] > 0) {
        std::string matched;
        for (size_t i = 0; i < clauses.size(); ++i)
            if (clauses[i].kind == 0)
                matched += (matched.empty() ? "" : ", ") + std::to_string(i + 1);
        plan->doubleMatch.kind = Translation::Select;
        plan->doubleMatch.sql = "SELECT trow FROM " + work + " WHERE act IN (" + matched +
                                ") GROUP BY trow HAVING count(*) > 1 LIMIT 1";
    }

    if (peek().is("output"))
        mergeOutput(*plan, targetDb, target.name, suffix);
    if (peek().is("option") && peek(1).isPunct("(")) {
        next();
        next();
        while (!peek().isPunct(")") && peek().kind != TokKind::End)
            next();
        expectPunct(")");
    }
    if (!peek().isPunct(";"))
        throw SqlError(errors::kMergeSemicolon, "A MERGE statement must be terminated by a semi-colon (;).");
    for (auto& c : clauses)
        plan->actions.push_back(std::move(c.action));
    t.merge = std::move(plan);
    return t;
}

void Translator::mergeOutput(MergePlan& plan, const std::string& db, const std::string& table,
                             const std::string& suffix)
{
    expect("output");
    const std::string actions = temp("merge.act" + suffix), inserted = "merge.ins" + suffix,
                      deleted = "merge.del" + suffix;
    // The changed rows, kept by temporary triggers on the target: each change's action, and its new and
    // old values under the same sequence number.
    const auto columns = m_ctx.tableColumns ? m_ctx.tableColumns(db, table) : TranslateContext::Columns{};
    std::string definition = "\"merge@seq\" INTEGER", newValues, oldValues;
    for (const auto& column : columns) {
        definition += ", " + quoteName(column.first);
        newValues += ", NEW." + quoteName(column.first);
        oldValues += ", OLD." + quoteName(column.first);
    }
    const std::string seq = "(SELECT max(\"merge@seq\") FROM " + quoteName("merge.act" + suffix) + ")";
    const std::string on = " ON " + quoteName(db) + "." + quoteName(table) + " BEGIN INSERT INTO " +
                           quoteName("merge.act" + suffix) + " (act) VALUES ";
    plan.capture = {
        "CREATE TABLE " + actions + " (\"merge@seq\" INTEGER PRIMARY KEY, act)",
        "CREATE TABLE " + temp(inserted) + " (" + definition + ")",
        "CREATE TABLE " + temp(deleted) + " (" + definition + ")",
        "CREATE TEMP TRIGGER " + quoteName("merge.i" + suffix) + " AFTER INSERT" + on +
            "('INSERT'); INSERT INTO " + quoteName(inserted) + " VALUES (" + seq + newValues + "); END",
        "CREATE TEMP TRIGGER " + quoteName("merge.u" + suffix) + " AFTER UPDATE" + on +
            "('UPDATE'); INSERT INTO " + quoteName(inserted) + " VALUES (" + seq + newValues +
            "); INSERT INTO " + quoteName(deleted) + " VALUES (" + seq + oldValues + "); END",
        "CREATE TEMP TRIGGER " + quoteName("merge.d" + suffix) + " AFTER DELETE" + on +
            "('DELETE'); INSERT INTO " + quoteName(deleted) + " VALUES (" + seq + oldValues + "); END",
    };
    for (const char* kind : {"i", "u", "d"})
        plan.cleanup.push_back("DROP TRIGGER IF EXISTS " + temp(std::string("merge.") + kind + suffix));
    for (const auto& name : {"merge.act" + suffix, inserted, deleted})
        plan.cleanup.push_back("DROP TABLE IF EXISTS " + temp(name));

    Scope scope(*this, std::string::npos);
    m_scopes.back().push_back({"inserted", db, "", table, {}});
    m_scopes.back().push_back({"deleted", db, "", table, {}});
    std::vector<Expr> items;
    std::vector<std::string> names;
    auto addColumn = [&](const std::string& rows, const std::string& column) {
        items.push_back({quoteName(rows) + "." + quoteName(column), Ty::Unknown, -1, false,
                         tableColumnType(db, table, column)});
        names.push_back(column);
    };
    do {
        if (peek().is("$action")) {
            next();
            Expr e{"\"merge@a\".act", Ty::Str, -1, false, SqlType{SqlType::NVarChar, 0, 0, 10}};
            items.push_back(e);
            names.push_back("$action");
        } else if ((peek().is("inserted") || peek().is("deleted")) && peek(1).isPunct(".") &&
                   peek(2).isPunct("*")) {
            const std::string rows = toLower(next().text);
            next();
            next();
            for (const auto& column : columns)
                addColumn(rows, column.first);
            continue;
        } else {
            for (size_t i = m_pos; m_toks[i].kind != TokKind::End && !m_toks[i].isPunct(",") &&
                                   !m_toks[i].isPunct(";") && !m_toks[i].is("into");
                 ++i)
                if (m_toks[i + 1].isPunct(".") && m_toks[i].kind != TokKind::Number &&
                    !m_toks[i].is("inserted") && !m_toks[i].is("deleted"))
                    unsupported("OUTPUT of the source's columns in MERGE");
            const size_t start = m_pos;
            items.push_back(orExpr());
            names.push_back(m_pos == start + 3 && m_toks[start + 1].isPunct(".") ? m_toks[start + 2].text
                                                                                 : std::string());
        }
        if (accept("as") || peek().kind == TokKind::QuotedName ||
            (peek().kind == TokKind::Ident && !isReserved(peek())))
            names.back() = nameToken();
    } while (acceptPunct(","));

    Translation out;
    out.kind = Translation::Select;
    std::string list;
    if (accept("into")) {
        const ObjectName n = objectName();
        out.kind = Translation::Insert;
        const std::string into = targetTable(n, out);
        std::vector<std::string> intoColumns;
        if (acceptPunct("(")) {
            do
                intoColumns.push_back(nameToken());
            while (acceptPunct(","));
            expectPunct(")");
        } else if (m_ctx.tableColumns) {
            for (const auto& column : m_ctx.tableColumns(out.targetDb, out.targetTable))
                intoColumns.push_back(column.first);
        }
        if (m_ctx.tableColumns && intoColumns.size() != items.size())
            throw SqlError(213, 16,
                           "Column name or number of supplied values does not match table definition.");
        std::string names;
        for (size_t i = 0; i < items.size(); ++i) {
            const Expr e =
                i < intoColumns.size()
                    ? convertTo(items[i], tableColumnType(out.targetDb, out.targetTable, intoColumns[i]))
                    : items[i];
            list += (i ? ", " : "") + e.sql;
            if (i < intoColumns.size())
                names += (i ? ", " : "") + quoteName(intoColumns[i]);
        }
        out.sql = "INSERT INTO " + into + (names.empty() ? "" : " (" + names + ")") + " SELECT ";
        if (peek().is("output"))
            mergeOutput(plan, db, table, suffix); // the second OUTPUT, to the client
    } else {
        for (size_t i = 0; i < items.size(); ++i) {
            list += (i ? ", " : "") + items[i].sql + " AS " + quoteName(names[i]);
            out.columnTypes.push_back(items[i].type);
            out.columnNames.push_back(names[i]);
        }
        out.sql = "SELECT ";
        out.returnsRows = true;
    }
    out.sql += list + " FROM " + actions + " AS \"merge@a\" LEFT JOIN " + temp(inserted) +
               " AS \"inserted\" ON \"inserted\".\"merge@seq\" = \"merge@a\".\"merge@seq\" LEFT JOIN " +
               temp(deleted) +
               " AS \"deleted\" ON \"deleted\".\"merge@seq\" = \"merge@a\".\"merge@seq\" ORDER BY "
               "\"merge@a\".\"merge@seq\"";
    plan.outputs.insert(plan.outputs.begin(), std::move(out));
}

} // namespace sqlserver

// The tables in scope of a query and their columns' types: FROM's tables, views, derived tables,
// table-valued functions and APPLY, and the type of a column reference in them.
#include "sqlserver/sql/Translator.h"
#include "sqlserver/sql/catalog/CatalogViews.h"

namespace sqlserver {

namespace {

bool isClauseEnd(const Token& t)
{
    static const char* const words[] = {"where",     "group",  "having", "order", "union", "except",
                                        "intersect", "option", "for",    "into",  "set"};
    if (t.kind == TokKind::End || t.isPunct(";"))
        return true;
    for (const char* w : words)
        if (t.is(w))
            return true;
    return false;
}

bool isJoinWord(const Token& t)
{
    return t.is("join") || t.is("inner") || t.is("left") || t.is("right") || t.is("full") || t.is("cross") ||
           t.is("outer");
}

SqlType parseTypeText(const std::string& text)
{
    if (text.empty())
        return {};
    const size_t open = text.find('(');
    std::string name = toLower(text.substr(0, open));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    std::vector<std::string> args;
    if (open != std::string::npos) {
        std::string a;
        for (size_t i = open + 1; i < text.size(); ++i) {
            if (text[i] == ',' || text[i] == ')') {
                args.push_back(toLower(a));
                a.clear();
            } else if (text[i] != ' ') {
                a += text[i];
            }
        }
    }
    return SqlType::fromName(name, args).value_or(SqlType{});
}

} // namespace

Translator::Scope::Scope(Translator& t, size_t fromPos) : m_t(t)
{
    // Scanned first: translating a derived table opens scopes of its own.
    std::vector<ScopeTable> tables;
    if (fromPos != std::string::npos)
        m_t.scanTables(fromPos, tables);
    m_t.m_scopes.push_back(std::move(tables));
}

size_t Translator::findFrom(size_t pos) const
{
    int depth = 0;
    for (size_t i = pos; i < m_toks.size(); ++i) {
        const Token& t = m_toks[i];
        if (t.isPunct("(")) {
            ++depth;
        } else if (t.isPunct(")")) {
            if (--depth < 0)
                return std::string::npos;
        } else if (depth == 0) {
            if (t.is("from"))
                return i;
            if (isClauseEnd(t) && !t.is("into"))
                return std::string::npos;
        }
    }
    return std::string::npos;
}

const Translator::DerivedTable& Translator::derivedTable(size_t open)
{
    if (const auto it = m_derived.find(open); it != m_derived.end())
        return it->second;
    const size_t saved = m_pos;
    const std::string over = std::move(m_over); // an aggregate's OVER outside is not the table's
    m_over.clear();
    m_pos = open + 1;
    DerivedTable d;
    if (peek().is("values")) {
        // A table value constructor: its alias and column names come with it.
        d.sql = valuesTable(d.columns, d.alias);
        d.end = m_pos;
        m_pos = saved;
        m_over = over;
        return m_derived.emplace(open, std::move(d)).first->second;
    }
    d.sql = select();
    expectPunct(")");
    d.end = m_pos;
    m_pos = saved;
    m_over = over;
    if (m_selectComplete && m_selectNames.size() == m_selectTypes.size()) {
        for (size_t i = 0; i < m_selectTypes.size(); ++i)
            d.columns.emplace_back(m_selectNames[i], m_selectTypes[i]);
    } else {
        // Exact values are stored scaled; an outer query that cannot see their type would read them as
        // plain numbers.
        for (const SqlType& t : m_selectTypes)
            if (t.isExact())
                unsupported("decimal or money columns in a derived table that selects * from a system view");
    }
    // (select ...) AS alias (a, b): the columns take the names of the list.
    size_t at = d.end + (m_toks[d.end].is("as") ? 1 : 0);
    const Token& alias = m_toks[at];
    if ((alias.kind == TokKind::QuotedName || (alias.kind == TokKind::Ident && !isReserved(alias))) &&
        m_toks[at + 1].isPunct("(") && !legacyHint(at + 1)) {
        std::vector<std::string> names;
        for (at += 2; m_toks[at].kind == TokKind::Ident || m_toks[at].kind == TokKind::QuotedName; at += 2) {
            names.push_back(m_toks[at].text);
            if (!m_toks[at + 1].isPunct(","))
                break;
        }
        const size_t count = m_selectTypes.size();
        if (names.size() > count)
            throw SqlError(8159, 16,
                           "'" + alias.text + "' has fewer columns than were specified in the column list.");
        if (names.size() < count)
            throw SqlError(8158, 16,
                           "'" + alias.text + "' has more columns than were specified in the column list.");
        std::string list;
        d.columns.clear();
        for (size_t i = 0; i < count; ++i) {
            list += (i ? ", " : "") + quoteName(names[i]);
            d.columns.emplace_back(names[i], m_selectTypes[i]);
        }
        d.sql = "WITH " + quoteName(alias.text) + "(" + list + ") AS (" + d.sql + ") SELECT * FROM " +
                quoteName(alias.text);
        d.columnList = true;
    }
    return m_derived.emplace(open, std::move(d)).first->second;
}

bool Translator::starColumns(const std::string& qualifier, TypedColumns& out)
{
    if (m_scopes.empty() || !m_ctx.tableColumns)
        return false;
    bool matched = false;
    for (const ScopeTable& st : m_scopes.back()) {
        if (!qualifier.empty() && !equalsIgnoreCase(st.alias.empty() ? st.table : st.alias, qualifier))
            continue;
        matched = true;
        if (st.table.empty()) {
            if (st.columns.empty())
                return false;
            out.insert(out.end(), st.columns.begin(), st.columns.end());
            continue;
        }
        const std::string schema = toLower(st.schema);
        if (schema == "sys" || schema == "information_schema")
            return false;
        const auto& columns = m_ctx.tableColumns(st.db, st.table);
        if (columns.empty())
            return false;
        for (const auto& [name, type] : columns)
            out.emplace_back(name, parseTypeText(type));
    }
    return matched;
}

size_t Translator::scanTables(size_t fromPos, std::vector<ScopeTable>& out)
{
    size_t i = fromPos + 1;
    auto skipParens = [&] {
        int depth = 0;
        for (; i < m_toks.size(); ++i) {
            if (m_toks[i].isPunct("("))
                ++depth;
            else if (m_toks[i].isPunct(")") && --depth == 0) {
                ++i;
                return;
            }
            if (m_toks[i].kind == TokKind::End)
                return;
        }
    };
    bool applied = false;
    for (;;) {
        ScopeTable st;
        bool joined = false;
        std::string functionName;
        const size_t sourceStart = i;
        st.apply = applied;
        if (m_toks[i].is("string_split") && m_toks[i + 1].isPunct("(")) {
            st.columns.emplace_back("value", splitValueType(i + 2, out));
            ++i;
            skipParens();
            st.alias = "STRING_SPLIT";
        } else if (m_toks[i].isPunct("(")) {
            size_t inner = i;
            while (m_toks[inner].isPunct("("))
                ++inner;
            if (m_toks[inner].is("select") || (inner == i + 1 && m_toks[inner].is("values"))) {
                const DerivedTable& d = derivedTable(i);
                st.columns = d.columns;
                st.alias = d.alias;
                st.packed = applied;
                i = d.end;
            } else {
                // (a JOIN b ON ...): its tables are in scope as well
                i = scanTables(i, out);
                if (m_toks[i].isPunct(")"))
                    ++i;
                joined = true;
            }
        } else {
            std::vector<std::string> parts{""};
            while (i < m_toks.size()) {
                const Token& t = m_toks[i];
                if (t.isPunct(".")) {
                    parts.emplace_back();
                } else if (t.kind == TokKind::Ident || t.kind == TokKind::QuotedName) {
                    if (!parts.back().empty())
                        break;
                    parts.back() = t.text;
                } else {
                    break;
                }
                ++i;
            }
            st.table = parts.back();
            if (parts.size() >= 2)
                st.schema = parts[parts.size() - 2];
            if (parts.size() == 1)
                if (const auto cte = m_ctes.find(toLower(st.table)); cte != m_ctes.end()) {
                    // A common table expression: a derived table of its own name.
                    st.alias = st.table;
                    st.columns = cte->second;
                    st.table.clear();
                }
            st.db = parts.size() >= 3 && !parts[parts.size() - 3].empty() ? parts[parts.size() - 3]
                                                                          : m_ctx.currentDb;
            if (m_toks[i].isPunct("(") && legacyHint(i)) {
                skipParens();
            } else if (m_toks[i].isPunct("(") && !st.table.empty() && st.table[0] != '#') {
                // A table-valued function: its columns are the function's, named after it by default.
                if (m_ctx.tableFunction)
                    if (const auto columns = m_ctx.tableFunction(st.db, st.table))
                        for (const auto& [name, type] : *columns)
                            st.columns.emplace_back(name, parseTypeText(type));
                functionName = st.table;
                st.table.clear();
                st.function = true;
                skipParens();
            }
            if (m_toks[i].kind == TokKind::Variable && parts.size() == 1 && parts[0].empty()) {
                st.table = tableVariableTable(m_toks[i++].text, m_ctx.variableScope);
                st.db = kTempSchema;
            } else {
                sessionTable(st, parts.size() == 1);
            }
        }
        if (m_toks[i].is("as"))
            ++i;
        if (m_toks[i].kind == TokKind::QuotedName ||
            (m_toks[i].kind == TokKind::Ident && !isReserved(m_toks[i]) &&
             !((m_toks[i].is("pivot") || m_toks[i].is("unpivot")) && m_toks[i + 1].isPunct("("))))
            st.alias = m_toks[i++].text;
        if (st.alias.empty())
            st.alias = functionName;
        if (st.table.empty() && functionName.empty() && !joined && m_toks[i].isPunct("(") && !legacyHint(i))
            skipParens(); // a derived table's column names, taken by derivedTable
        if ((m_toks[i].is("with") && m_toks[i + 1].isPunct("(")) || legacyHint(i)) {
            if (m_toks[i].is("with"))
                ++i;
            skipParens();
        }
        if ((m_toks[i].is("pivot") || m_toks[i].is("unpivot")) && m_toks[i + 1].isPunct("(")) {
            TypedColumns columns = st.columns;
            if (!st.table.empty() && m_ctx.tableColumns)
                for (const auto& [name, type] : m_ctx.tableColumns(st.db, st.table))
                    columns.emplace_back(name, parseTypeText(type));
            const DerivedTable& d = pivotTable(sourceStart, i, columns);
            st = ScopeTable{d.alias, "", "", "", d.columns};
            i = d.end;
        }
        if (!joined)
            out.push_back(st);
        // on to the next source, past any join condition
        int depth = 0;
        for (; i < m_toks.size(); ++i) {
            const Token& t = m_toks[i];
            if (t.isPunct("("))
                ++depth;
            else if (t.isPunct(")")) {
                if (--depth < 0)
                    return i;
            } else if (depth == 0 && (t.isPunct(",") || t.is("join") || t.is("apply"))) {
                applied = t.is("apply");
                ++i;
                break;
            } else if (depth == 0 && (isClauseEnd(t) || isReserved(t)) && !isJoinWord(t) && !t.is("on") &&
                       !t.is("and") && !t.is("or") && !t.is("not") && !t.is("is") && !t.is("null") &&
                       !t.is("in") && !t.is("like") && !t.is("between") && !t.is("exists") && !t.is("case") &&
                       !t.is("when") && !t.is("then") && !t.is("else") && !t.is("end") && !t.is("escape")) {
                return i;
            }
            if (t.kind == TokKind::End)
                return i;
        }
        if (i >= m_toks.size() || m_toks[i].kind == TokKind::End)
            return i;
    }
}

SqlType Translator::splitValueType(size_t args, const std::vector<ScopeTable>& left)
{
    // "The output rows might be in any order ... value: nvarchar if any of the input arguments are nchar or
    // nvarchar, otherwise varchar; its length is that of the string argument." The arguments are read
    // for their types only: the literals they hold are taken again where the call is translated.
    const size_t saved = m_pos, literals = m_literals.size(), literalTokens = m_literalTokens.size();
    m_scopes.push_back(left);
    m_pos = args;
    Expr text, separator;
    try {
        text = orExpr();
        if (acceptPunct(","))
            separator = orExpr();
    } catch (const SqlError&) {
        // the translation of the call reports it
    }
    m_scopes.pop_back();
    m_literals.resize(literals);
    m_literalTokens.resize(literalTokens);
    m_pos = saved;
    auto national = [](const SqlType& t) {
        return t.kind == SqlType::NChar || t.kind == SqlType::NVarChar || t.kind == SqlType::NText;
    };
    if (!text.type.isText())
        return SqlType{SqlType::NVarChar, 0, 0, 4000};
    const int length =
        text.type.kind == SqlType::Text || text.type.kind == SqlType::NText ? -1 : text.type.length;
    return SqlType{national(text.type) || national(separator.type) ? SqlType::NVarChar : SqlType::VarChar, 0,
                   0, length};
}

std::optional<std::string> Translator::appliedColumn(const std::string& qualifier, const std::string& column)
{
    bool packed = false; // most queries have no APPLY of a derived table
    for (const auto& scope : m_scopes)
        for (const ScopeTable& st : scope)
            packed = packed || st.packed;
    if (!packed)
        return std::nullopt;
    for (auto scope = m_scopes.rbegin(); scope != m_scopes.rend(); ++scope) {
        for (const ScopeTable& st : *scope) {
            const std::string& name = st.alias.empty() ? st.table : st.alias;
            if (!qualifier.empty() && !equalsIgnoreCase(name, qualifier))
                continue;
            if (!st.table.empty()) {
                if (!qualifier.empty() || tableColumnType(st.db, st.table, column).known())
                    return std::nullopt;
                continue;
            }
            for (size_t c = 0; c < st.columns.size(); ++c)
                if (equalsIgnoreCase(st.columns[c].first, column)) {
                    if (!st.packed)
                        return std::nullopt;
                    return "json_extract(" + quoteName(name) + ".value, '$[" + std::to_string(c) + "]')";
                }
            if (!qualifier.empty())
                return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Translator::appliedStar(const std::string& qualifier)
{
    if (m_scopes.empty())
        return std::nullopt;
    bool any = false;
    for (const ScopeTable& st : m_scopes.back())
        any = any || (st.apply && (qualifier.empty() || equalsIgnoreCase(st.alias, qualifier)));
    if (!any)
        return std::nullopt;
    std::string sql;
    for (const ScopeTable& st : m_scopes.back()) {
        const std::string& name = st.alias.empty() ? st.table : st.alias;
        if (!qualifier.empty() && !equalsIgnoreCase(name, qualifier))
            continue;
        if (!sql.empty())
            sql += ", ";
        if (!st.apply || (st.function && st.columns.empty())) {
            sql += quoteName(name) + ".*";
            continue;
        }
        for (size_t c = 0; c < st.columns.size(); ++c) {
            sql += c ? ", " : "";
            // A function's rows carry their key in a last column, which a * leaves out.
            sql += st.packed ? "json_extract(" + quoteName(name) + ".value, '$[" + std::to_string(c) + "]')"
                   : st.function ? quoteName(name) + "." + quoteName(st.columns[c].first)
                                 : quoteName(name) + ".value";
            sql += " AS " + quoteName(st.columns[c].first);
        }
    }
    return sql;
}

void Translator::sessionTable(ScopeTable& st, bool bare) const
{
    if (!st.table.empty() && st.table[0] == '#') {
        st.db = kTempSchema;
        if (m_ctx.tempTable)
            st.table = m_ctx.tempTable(st.table, false);
        if (st.alias.empty() && st.table.find('@') != std::string::npos)
            st.alias = displayTableName(st.table); // a procedure's own #name answers to #name
    } else if (bare && m_ctx.triggerScope >= 0 &&
               (equalsIgnoreCase(st.table, "inserted") || equalsIgnoreCase(st.table, "deleted"))) {
        if (st.alias.empty())
            st.alias = st.table; // inserted.column names the rows' table
        st.db = kTempSchema;
        st.table = triggerRowsTable(toLower(st.table), m_ctx.triggerScope);
    }
}

SqlType Translator::tableColumnType(const std::string& db, const std::string& table,
                                    const std::string& column)
{
    if (!m_ctx.tableColumns || table.empty())
        return {};
    for (const auto& [name, type] : m_ctx.tableColumns(db, table))
        if (equalsIgnoreCase(name, column))
            return parseTypeText(type);
    return {};
}

SqlType Translator::columnType(const std::string& qualifier, const std::string& column,
                               const std::string& written)
{
    if (!m_ctx.tableColumns)
        return {};
    for (auto scope = m_scopes.rbegin(); scope != m_scopes.rend(); ++scope) {
        if (!qualifier.empty()) {
            for (const ScopeTable& st : *scope)
                if ((!st.alias.empty() && equalsIgnoreCase(st.alias, qualifier)) ||
                    (st.alias.empty() && equalsIgnoreCase(st.table, qualifier))) {
                    if (const std::string schema = toLower(st.schema);
                        schema == "sys" || schema == "information_schema") {
                        const auto t = catalog::catalogColumnType(column);
                        return t ? parseTypeText(*t) : SqlType{};
                    }
                    if (!st.table.empty())
                        return tableColumnType(st.db, st.table, column);
                    for (const auto& [name, type] : st.columns)
                        if (equalsIgnoreCase(name, column))
                            return type;
                    return {};
                }
            continue;
        }
        int found = 0;
        bool derived = false; // a source whose columns are not known
        SqlType type;
        for (const ScopeTable& st : *scope) {
            if (st.table.empty()) {
                derived = derived || st.columns.empty();
                for (const auto& [name, t] : st.columns)
                    if (equalsIgnoreCase(name, column)) {
                        ++found;
                        type = t;
                        break;
                    }
                continue;
            }
            if (const std::string schema = toLower(st.schema);
                schema == "sys" || schema == "information_schema") {
                const auto t = catalog::catalogColumnType(column); // a catalogue view's name columns
                found += t ? 1 : 0;
                type = t ? parseTypeText(*t) : type;
                continue;
            }
            for (const auto& [name, t] : m_ctx.tableColumns(st.db, st.table))
                if (equalsIgnoreCase(name, column)) {
                    ++found;
                    type = parseTypeText(t);
                    break;
                }
        }
        if (found > 1)
            throw SqlError(209, 16, "Ambiguous column name '" + written + "'.");
        if (found == 1 && !derived)
            return type;
        if (found == 1 || derived)
            return {};
    }
    return {};
}

} // namespace sqlserver

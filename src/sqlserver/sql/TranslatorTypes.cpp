// The types of expressions: the tables in scope and their columns' types, and the translation of
// arithmetic, comparison, conversion and aggregates on exact numbers (decimal, money), which SQLite
// holds as scaled integers and computes through the ruvir_d* functions; and type names as written
// (CAST ... AS type, DECLARE).
#include "sqlserver/sql/Translator.h"

#include "sqlserver/sql/types/Decimal.h"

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

// A value of this type fits 64 bits, so SQLite holds it as an INTEGER and compares it natively.
bool narrow(const SqlType& t)
{
    return t.kind == SqlType::Money || t.kind == SqlType::SmallMoney || (t.isExact() && t.p() <= 18) ||
           t.isInteger();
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
                skipParens();
            }
            if (m_toks[i].kind == TokKind::Variable && parts.size() == 1 && parts[0].empty()) {
                st.table = tableVariableTable(m_toks[i++].text, m_ctx.variableScope);
                st.db = kTempSchema;
            } else if (!st.table.empty() && st.table[0] == '#') {
                st.db = kTempSchema;
            } else if (parts.size() == 1 && m_ctx.triggerScope >= 0 &&
                       (equalsIgnoreCase(st.table, "inserted") || equalsIgnoreCase(st.table, "deleted"))) {
                if (st.alias.empty())
                    st.alias = st.table; // inserted.column names the rows' table
                st.db = kTempSchema;
                st.table = triggerRowsTable(toLower(st.table), m_ctx.triggerScope);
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
    const size_t saved = m_pos, literals = m_literals.size();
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
        if (!st.apply) {
            sql += quoteName(name) + ".*";
            continue;
        }
        for (size_t c = 0; c < st.columns.size(); ++c) {
            sql += c ? ", " : "";
            sql += st.packed ? "json_extract(" + quoteName(name) + ".value, '$[" + std::to_string(c) + "]')"
                             : quoteName(name) + ".value";
            sql += " AS " + quoteName(st.columns[c].first);
        }
    }
    return sql;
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

std::string Translator::scaleArg(const Expr& e)
{
    if (e.type.isExact())
        return std::to_string(e.type.s());
    if (e.type.isInteger() || e.isInt)
        return "0";
    return "-1";
}

const char* Translator::kindArg(const SqlType& t)
{
    return t.kind == SqlType::Money ? "'m'" : t.kind == SqlType::SmallMoney ? "'s'" : "'d'";
}

Translator::Expr Translator::exactLiteral(const Token& t)
{
    if (t.money) {
        // $12.50: money, held scaled by 10^4 like a money column
        dec::Int v = 0;
        if (dec::parse(t.text, 4, v) != dec::Status::Ok || v > INT64_MAX)
            throw SqlError(errors::kArithmeticOverflow,
                           "Arithmetic overflow error converting expression to data type money.");
        Token scaled = t;
        scaled.text = dec::format(v, 0);
        Expr e = literal(scaled, Ty::Num);
        e.isInt = false;
        e.type = SqlType::of(SqlType::Money);
        return e;
    }
    const SqlType type = literalType(t.text);
    if (type.kind != SqlType::Decimal) {
        Expr e = literal(t, Ty::Num);
        e.type = type;
        return e;
    }
    dec::Int v = 0;
    if (dec::parse(t.text, type.scale, v) != dec::Status::Ok || !dec::fits(v, 18)) {
        Expr e{"ruvir_dconv(" + quoteString(t.text) + ", -1, " + std::to_string(type.precision) + ", " +
                   std::to_string(type.scale) + ", 'd')",
               Ty::Num};
        e.type = type;
        return e;
    }
    Token scaled = t;
    scaled.text = dec::format(v, 0);
    Expr e = literal(scaled, Ty::Num);
    e.isInt = false;
    e.type = type;
    return e;
}

std::optional<Translator::Expr> Translator::typedArithmetic(char op, const Expr& a, const Expr& b)
{
    // datetime plus or minus a number of days (fractions are parts of a day)
    auto isDateTime = [](const Expr& e) {
        return e.type.kind == SqlType::DateTime || e.type.kind == SqlType::SmallDateTime;
    };
    if ((op == '+' || op == '-') && isDateTime(a) && b.type.isNumber()) {
        const Expr days = b.type.isExact() ? convertTo(b, SqlType::of(SqlType::Float)) : b;
        return Expr{"ruvir_adddays(" + a.sql + ", " + (op == '-' ? "-(" + days.sql + ")" : days.sql) + ", '" +
                        a.type.name() + "')",
                    Ty::Str, -1, false, a.type};
    }
    if (op == '+' && isDateTime(b) && a.type.isNumber()) {
        const Expr days = a.type.isExact() ? convertTo(a, SqlType::of(SqlType::Float)) : a;
        return Expr{"ruvir_adddays(" + b.sql + ", " + days.sql + ", '" + b.type.name() + "')", Ty::Str, -1,
                    false, b.type};
    }
    const bool exactA = a.type.isExact(), exactB = b.type.isExact();
    if (!exactA && !exactB)
        return std::nullopt;
    // An unknown operand is taken as a decimal of the other's scale; its value decides when run. An
    // integer constant meets a decimal as a decimal of its own digits, as SQL Server types constants.
    auto operandType = [this](const Expr& e, const Expr& other) {
        if (!e.type.known())
            return SqlType::decimal(38, other.type.s());
        if (e.type.kind == SqlType::Int && e.isInt && other.type.kind == SqlType::Decimal) {
            const std::string text = e.literal >= 0 ? m_literals[size_t(e.literal)].first : e.sql;
            if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
                const size_t first = text.find_first_not_of('0');
                return SqlType::decimal(first == std::string::npos ? 1 : int(text.size() - first), 0);
            }
        }
        return e.type;
    };
    const SqlType ta = operandType(a, b);
    const SqlType tb = operandType(b, a);
    const SqlType r = arithmeticType(op, ta, tb);
    if (r.isExact()) {
        Expr e{"ruvir_dop('" + std::string(1, op) + "', " + a.sql + ", " + scaleArg(a) + ", " + b.sql + ", " +
                   scaleArg(b) + ", " + std::to_string(r.p()) + ", " + std::to_string(r.s()) + ", " +
                   kindArg(r) + ")",
               Ty::Num};
        e.type = r;
        return e;
    }
    if (r.isApprox()) {
        auto asFloat = [](const Expr& x) {
            return x.type.isExact() ? "ruvir_dfloat(" + x.sql + ", " + std::to_string(x.type.s()) + ")"
                                    : x.sql;
        };
        Expr e{op == '/'   ? "ruvir_div(" + asFloat(a) + ", " + asFloat(b) + ")"
               : op == '%' ? "ruvir_mod(" + asFloat(a) + ", " + asFloat(b) + ")"
                           : "(" + asFloat(a) + " " + op + " " + asFloat(b) + ")",
               Ty::Num};
        e.type = r;
        return e;
    }
    return std::nullopt; // a text or a date meets an exact number: left to the value's own rules
}

std::optional<std::string> Translator::typedComparison(Expr& a, const std::string& op, Expr& b)
{
    if (!a.type.isExact() && !b.type.isExact())
        return std::nullopt;
    if (a.type.isExact() && b.type.isExact() && a.type.s() == b.type.s() && narrow(a.type) && narrow(b.type))
        return std::nullopt;
    // A literal against a stored exact value: the literal at the value's scale keeps the index usable.
    auto rescaleLiteral = [&](const Expr& exact, Expr& lit) {
        if (!narrow(exact.type) || lit.literal < 0 ||
            !(lit.type.isInteger() || lit.type.kind == SqlType::Decimal))
            return false;
        if (lit.type.s() > exact.type.s())
            return false;
        dec::Int v;
        std::string& text = m_literals[size_t(lit.literal)].first;
        if (dec::parse(text, 0, v) != dec::Status::Ok ||
            dec::rescale(v, lit.type.s(), exact.type.s(), v) != dec::Status::Ok || !dec::fits(v, 18))
            return false;
        text = dec::format(v, 0);
        lit.type = exact.type;
        return true;
    };
    if ((a.type.isExact() && rescaleLiteral(a, b)) || (b.type.isExact() && rescaleLiteral(b, a)))
        return std::nullopt;
    if ((a.type.isApprox() || b.type.isApprox())) {
        auto asFloat = [](const Expr& x) {
            return x.type.isExact() ? "ruvir_dfloat(" + x.sql + ", " + std::to_string(x.type.s()) + ")"
                                    : x.sql;
        };
        return asFloat(a) + " " + op + " " + asFloat(b);
    }
    return "ruvir_dcmp(" + a.sql + ", " + scaleArg(a) + ", " + b.sql + ", " + scaleArg(b) + ") " + op + " 0";
}

Translator::Expr Translator::plain(const Expr& e)
{
    if (!e.type.isExact())
        return e;
    // money and smallmoney read as text with two decimals, as CONVERT's default style writes them
    if (e.type.kind != SqlType::Decimal)
        return {"ruvir_dtext(" + e.sql + ", " + std::to_string(e.type.s()) + ", 0)", Ty::Str, -1, false,
                SqlType{SqlType::VarChar, 0, 0, 30}};
    return fullText(e);
}

Translator::Expr Translator::fullText(const Expr& e)
{
    if (!e.type.isExact())
        return e;
    return {"ruvir_dtext(" + e.sql + ", " + std::to_string(e.type.s()) + ")", Ty::Str, -1, false,
            SqlType{SqlType::VarChar, 0, 0, e.type.p() + 2}};
}

Translator::Expr Translator::convertTo(const Expr& e, const SqlType& t)
{
    if (t.kind == SqlType::Binary && t.length > 0 &&
        (e.type.kind == SqlType::Binary ||
         e.type.kind == SqlType::VarBinary)) // binary(n) is padded with zeros
        return toBinary(e, t, "0");
    if ((t.kind == SqlType::Char || t.kind == SqlType::NChar) && t.length > 0) {
        // char(n) and nchar(n) hold their values padded with blanks to n
        return {"ruvir_pad(" + plain(e).sql + ", " + std::to_string(t.length) + ", " +
                    (t.kind == SqlType::NChar ? "1" : "0") + ")",
                Ty::Str, -1, false, t};
    }
    if (!t.isExact()) {
        // An exact value leaving for another type: a float, an integer (truncated, money rounded), or
        // its text.
        if (!e.type.isExact() || !t.known())
            return e;
        const std::string s = std::to_string(e.type.s());
        if (t.isApprox())
            return {"ruvir_dfloat(" + e.sql + ", " + s + ")", Ty::Num, -1, false, t};
        if (t.isInteger())
            return {"ruvir_dint(" + e.sql + ", " + s + ", '" + t.name() + "', " +
                        (e.type.kind == SqlType::Decimal ? "0" : "1") + ")",
                    Ty::Num, -1, t.kind != SqlType::BigInt, t};
        return plain(e);
    }
    // A decimal beyond 18 digits is converted even to its own type: its values are all BLOBs, which
    // SQLite's sum and an integer of a narrower type are not.
    if (e.type.kind == t.kind && e.type.p() == t.p() && e.type.s() == t.s() && narrow(t))
        return e;
    Expr r{"ruvir_dconv(" + e.sql + ", " + scaleArg(e) + ", " + std::to_string(t.p()) + ", " +
               std::to_string(t.s()) + ", " + kindArg(t) + ")",
           Ty::Num};
    r.type = t;
    return r;
}

Translator::Expr Translator::typedAggregate(const std::string& name, const Expr& e, bool distinct)
{
    const std::string d = distinct ? "DISTINCT " : "";
    const std::string s = std::to_string(e.type.s());
    const std::string over = m_over; // " OVER (...)" of a windowed aggregate
    if (name == "sum") {
        Expr r{(narrow(e.type) ? "sum(" + d + e.sql + ")" : "ruvir_dsum(" + e.sql + ", " + s + ")") + over,
               Ty::Num};
        r.type = sumType(e.type);
        return r;
    }
    // avg: the exact sum over the count, at the scale avg gives
    const SqlType t = avgType(e.type);
    const std::string sum =
        (narrow(e.type) ? "sum(" + d + e.sql + ")" : "ruvir_dsum(" + e.sql + ", " + s + ")") + over;
    Expr r{"ruvir_dop('/', " + sum + ", " + s + ", count(" + d + e.sql + ")" + over + ", 0, " +
               std::to_string(t.p()) + ", " + std::to_string(t.s()) + ", " + kindArg(t) + ")",
           Ty::Num};
    r.type = t;
    return r;
}

Translator::TypeSpec Translator::typeSpec()
{
    TypeSpec spec;
    spec.written = nameToken();
    spec.name = toLower(spec.written);
    if (spec.name == "dec") // the standard's synonyms
        spec.name = "decimal";
    else if (spec.name == "double" && accept("precision"))
        spec.name = "float";
    if (acceptPunct("(")) {
        do {
            const Token& a = next();
            if (a.kind != TokKind::Number && !a.is("max"))
                syntaxError();
            spec.args.push_back(toLower(a.text));
        } while (acceptPunct(","));
        expectPunct(")");
    }
    return spec;
}

Ty Translator::dataType()
{
    const TypeSpec spec = typeSpec();
    if (auto mapped = mapColumnType(spec.name, spec.args))
        return mapped->ty;
    if (m_ctx.userType) {
        const std::string base = m_ctx.userType(m_ctx.currentDb, spec.name);
        if (!base.empty()) {
            std::vector<Token> toks;
            std::optional<SqlError> err;
            if (tokenize(base, toks, err)) {
                Translator inner(toks, 0, m_ctx);
                return inner.dataType();
            }
        }
        throw SqlError(errors::kUnknownType, "Cannot find data type " + spec.written + ".");
    }
    return Ty::Unknown;
}

} // namespace sqlserver

// GROUP BY ROLLUP, CUBE and GROUPING SETS (and WITH ROLLUP, WITH CUBE): the query once for each grouping set,
// joined by UNION ALL; in each, the grouping columns outside the set are null in the select list and HAVING,
// and GROUPING(c) tells which (1 where c is rolled up).
#include "sqlserver/sql/Translator.h"

#include <cstdlib>

namespace sqlserver {

namespace {

bool ends(const Token& t)
{
    return t.kind == TokKind::End || t.isPunct(";") || t.is("having") || t.is("order") || t.is("union") ||
           t.is("except") || t.is("intersect") || t.is("for") || t.is("option") || t.is("with");
}

// The grouping sets of ROLLUP (the parts, then all but the last, ..., then none) or CUBE (every
// combination) of parts, each part a list of columns.
std::vector<std::vector<size_t>> rollupOrCube(const std::vector<std::vector<size_t>>& parts, bool cube)
{
    std::vector<std::vector<size_t>> sets;
    if (cube) {
        for (size_t mask = (size_t(1) << parts.size()); mask-- > 0;) {
            std::vector<size_t> set;
            for (size_t p = 0; p < parts.size(); ++p)
                if (mask & (size_t(1) << (parts.size() - 1 - p)))
                    set.insert(set.end(), parts[p].begin(), parts[p].end());
            sets.push_back(set);
        }
    } else {
        for (size_t n = parts.size() + 1; n-- > 0;) {
            std::vector<size_t> set;
            for (size_t p = 0; p < n; ++p)
                set.insert(set.end(), parts[p].begin(), parts[p].end());
            sets.push_back(set);
        }
    }
    return sets;
}

} // namespace

std::optional<Translator::Grouping> Translator::groupingSetsAhead() const
{
    // Find this select's GROUP BY (not a sub-query's).
    int depth = 0;
    size_t i = m_pos;
    for (; m_toks[i].kind != TokKind::End; ++i) {
        const Token& t = m_toks[i];
        if (t.isPunct("(")) {
            ++depth;
        } else if (t.isPunct(")")) {
            if (--depth < 0)
                return std::nullopt;
        } else if (depth == 0 && t.is("group") && m_toks[i + 1].is("by")) {
            break;
        } else if (depth == 0 && (t.isPunct(";") || t.is("order") || t.is("union") || t.is("except") ||
                                  t.is("intersect") || t.is("having"))) {
            return std::nullopt;
        }
    }
    if (m_toks[i].kind == TokKind::End)
        return std::nullopt;
    Grouping g;
    g.groupPos = i;
    i += 2;
    bool special = false;
    // One expression: its tokens up to a "," or ")" at its own depth.
    auto column = [&]() {
        const size_t start = i;
        int d = 0;
        for (; m_toks[i].kind != TokKind::End; ++i) {
            if (m_toks[i].isPunct("("))
                ++d;
            else if (m_toks[i].isPunct(")") && d-- == 0)
                break;
            else if (d == 0 && (m_toks[i].isPunct(",") || ends(m_toks[i])))
                break;
        }
        std::string key;
        for (size_t k = start; k < i; ++k) {
            readsValue(k);
            key += toLower(m_toks[k].text) + " ";
        }
        for (size_t c = 0; c < g.columns.size(); ++c)
            if (g.keys[c] == key)
                return c;
        g.columns.push_back(start);
        g.keys.push_back(key);
        return g.columns.size() - 1;
    };
    // The items of a list read by item, after its "(": up to and past its ")".
    auto commaList = [&](auto item) {
        std::vector<decltype(item())> items;
        for (;;) {
            items.push_back(item());
            if (!m_toks[i].isPunct(","))
                break;
            ++i;
        }
        if (!m_toks[i].isPunct(")"))
            syntaxError();
        ++i;
        return items;
    };
    // ( a, b ), () or a single column
    auto columnList = [&]() -> std::vector<size_t> {
        if (!m_toks[i].isPunct("("))
            return {column()};
        ++i;
        if (!m_toks[i].isPunct(")"))
            return commaList(column);
        ++i;
        return {};
    };
    std::vector<std::vector<size_t>> sets{{}}; // the product of the elements' sets so far
    for (;;) {
        std::vector<std::vector<size_t>> element;
        const Token& t = m_toks[i];
        if ((t.is("rollup") || t.is("cube")) && m_toks[i + 1].isPunct("(")) {
            special = true;
            const bool cube = t.is("cube");
            i += 2;
            element = rollupOrCube(commaList(columnList), cube);
        } else if (t.is("grouping") && m_toks[i + 1].is("sets")) {
            special = true;
            i += 2;
            if (!m_toks[i].isPunct("("))
                syntaxError();
            ++i;
            element = commaList(columnList);
        } else if (t.isPunct("(") && m_toks[i + 1].isPunct(")")) {
            i += 2;
            element.push_back({});
        } else {
            element.push_back({column()});
        }
        std::vector<std::vector<size_t>> product;
        for (const auto& a : sets)
            for (const auto& b : element) {
                std::vector<size_t> set = a;
                set.insert(set.end(), b.begin(), b.end());
                product.push_back(set);
            }
        sets = std::move(product);
        if (!m_toks[i].isPunct(","))
            break;
        ++i;
    }
    // GROUP BY a, b WITH ROLLUP | WITH CUBE: the older spelling of ROLLUP (a, b) and CUBE (a, b)
    if (m_toks[i].is("with") && (m_toks[i + 1].is("rollup") || m_toks[i + 1].is("cube"))) {
        if (special)
            syntaxError();
        std::vector<std::vector<size_t>> parts;
        for (size_t c : sets[0])
            parts.push_back({c});
        sets = rollupOrCube(parts, m_toks[i + 1].is("cube"));
        special = true;
        i += 2;
    }
    if (!special)
        return std::nullopt;
    g.sets = std::move(sets);
    g.groupEnd = i;
    return g;
}

std::optional<Translator::Expr> Translator::groupedColumn(const std::string& written,
                                                          const SqlType& type) const
{
    if (!m_grouping || m_grouping->depth != m_selectDepth || m_aggregateArgs > 0 || !m_groupingColumnsNull)
        return std::nullopt;
    const std::string key = toLower(written);
    for (size_t c = 0; c < m_grouping->keys.size(); ++c) {
        std::string k = m_grouping->keys[c];
        std::string plain;
        for (char ch : k)
            if (ch != ' ')
                plain += ch;
        const size_t dot = plain.rfind('.');
        const size_t wdot = key.rfind('.');
        const bool same =
            plain == key ||
            (dot != std::string::npos && wdot == std::string::npos && plain.substr(dot + 1) == key) ||
            (dot == std::string::npos && wdot != std::string::npos && key.substr(wdot + 1) == plain);
        if (!same)
            continue;
        for (size_t in : m_grouping->sets[m_grouping->current])
            if (in == c)
                return std::nullopt;
        return Expr{"NULL",
                    type.isNumber() ? Ty::Num
                    : type.isText() ? Ty::Str
                                    : Ty::Unknown,
                    -1, false, type};
    }
    return std::nullopt;
}

Translator::Expr Translator::groupingFunction()
{
    // GROUPING(column): just past "(".
    const size_t start = m_pos;
    Expr e = orExpr();
    expectPunct(")");
    std::string key;
    for (size_t k = start; k < m_pos - 1; ++k) {
        readsValue(k);
        key += toLower(m_toks[k].text) + " ";
    }
    auto tinyint = [](const char* v) {
        Expr r = intExpr(v);
        r.type = SqlType::of(SqlType::TinyInt);
        return r;
    };
    if (!m_grouping || m_grouping->depth != m_selectDepth)
        return tinyint("0");
    for (size_t c = 0; c < m_grouping->keys.size(); ++c) {
        if (m_grouping->keys[c] != key)
            continue;
        for (size_t in : m_grouping->sets[m_grouping->current])
            if (in == c)
                return tinyint("0");
        return tinyint("1");
    }
    throw SqlError(8161, 16,
                   "Argument 1 of the GROUPING function does not match any of the expressions in the "
                   "GROUP BY clause.");
}

std::string Translator::groupingUnion(std::vector<std::string>* assignVars, Top& top, Grouping grouping)
{
    const size_t start = m_pos;
    grouping.depth = m_selectDepth;
    std::string sql;
    std::vector<SqlType> types;
    std::vector<std::string> names;
    size_t end = start;
    // The query once for each set, joined by UNION ALL; the columns' types are those of all sets.
    const auto translateSets = [&] {
        for (size_t set = 0; set < grouping.sets.size(); ++set) {
            grouping.current = set;
            m_grouping = grouping;
            m_pos = start;
            Top branchTop;
            const std::string branch = selectCore(assignVars, branchTop);
            end = m_pos;
            grouping.orderTerms = m_grouping->orderTerms;
            grouping.orderEnd = m_grouping->orderEnd;
            if (set == 0) {
                top = branchTop;
                types = m_selectTypes;
                names = m_selectNames;
                sql = branch;
            } else {
                for (size_t i = 0; i < types.size() && i < m_selectTypes.size(); ++i)
                    types[i] = combinedType(types[i], m_selectTypes[i]);
                sql += " UNION ALL " + branch;
            }
        }
    };
    translateSets();
    // An ORDER BY of what the select list leaves out (GROUPING(x), a grouped column not selected) sorts
    // the union by columns that each set's query adds: translated again with them, then left out.
    const bool ordered = m_toks[end].is("order") && m_toks[end + 1].is("by") && m_selectComplete &&
                         !(assignVars && !assignVars->empty());
    if (ordered && [&] {
            for (size_t i = end + 2;;) {
                if (!orderTermColumn(i, names))
                    return true;
                i += m_toks[i + 1].is("asc") || m_toks[i + 1].is("desc") ? 2 : 1;
                if (!m_toks[i].isPunct(","))
                    return false;
                ++i;
            }
        }()) {
        grouping.orderPos = end;
        translateSets();
        m_grouping = grouping;
        sql = groupingOrdered(sql);
        end = grouping.orderEnd;
    }
    m_grouping.reset();
    m_pos = end;
    m_selectTypes = types;
    m_selectNames = names;
    m_selectComputed.assign(types.size(), true);
    return sql;
}

std::optional<int> Translator::orderTermColumn(size_t pos, const std::vector<std::string>& names) const
{
    // A term of one token: an output column's number or its name.
    const Token& t = m_toks[pos];
    const Token& after = m_toks[pos + 1];
    if ((after.kind == TokKind::Punct && !after.isPunct(",") && !after.isPunct(";")) || after.is("collate"))
        return std::nullopt;
    if (t.kind == TokKind::Number) {
        const long n = std::strtol(t.text.c_str(), nullptr, 10);
        if (n < 1 || n > long(names.size()))
            throw SqlError(108, 15,
                           "The ORDER BY position number " + t.text +
                               " is out of range of the number of items in the select list.");
        return int(n - 1);
    }
    if (t.kind == TokKind::Ident || t.kind == TokKind::QuotedName)
        for (size_t c = 0; c < names.size(); ++c)
            if (!names[c].empty() && equalsIgnoreCase(names[c], t.text))
                return int(c);
    return std::nullopt;
}

std::string Translator::groupingOrderColumns(const std::vector<std::string>& names)
{
    Grouping& g = *m_grouping;
    const size_t back = m_pos;
    m_pos = g.orderPos + 2;
    g.orderTerms.clear();
    std::string sql;
    int added = 0;
    m_groupingColumnsNull = true;
    do {
        std::pair<int, bool> term{-1, false};
        if (const auto column = orderTermColumn(m_pos, names)) {
            term.first = *column;
            ++m_pos;
        } else {
            sql += ", " + orExpr().sql + " AS \"__o" + std::to_string(added++) + "\"";
        }
        term.second = accept("desc");
        if (!term.second)
            accept("asc");
        g.orderTerms.push_back(term);
    } while (acceptPunct(","));
    m_groupingColumnsNull = false;
    g.orderEnd = m_pos;
    m_pos = back;
    return sql;
}

std::string Translator::groupingOrdered(const std::string& branches)
{
    // The first query of the union, which gives no rows, names its columns "__c<n>" and "__o<n>".
    const Grouping& g = *m_grouping;
    std::string names, outer;
    for (size_t c = 0; c < m_selectNames.size(); ++c) {
        names += (c ? ", NULL AS \"__c" : "NULL AS \"__c") + std::to_string(c) + "\"";
        outer += (c ? ", \"__c" : "\"__c") + std::to_string(c) + "\" AS " + quoteName(m_selectNames[c]);
    }
    std::string order;
    int added = 0;
    for (const auto& [column, desc] : g.orderTerms) {
        const std::string name =
            column >= 0 ? "__c" + std::to_string(column) : "__o" + std::to_string(added++);
        order += (order.empty() ? "" : ", ") + quoteName(name) + (desc ? " DESC" : "");
    }
    for (int o = 0; o < added; ++o)
        names += ", NULL AS \"__o" + std::to_string(o) + "\"";
    return "SELECT " + outer + " FROM (SELECT " + names + " WHERE 0 UNION ALL " + branches + ") ORDER BY " +
           order;
}

} // namespace sqlserver

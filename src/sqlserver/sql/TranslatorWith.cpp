// Common table expressions: WITH name [(columns)] AS (query) before a statement, as SQLite's own WITH.
// A CTE that names itself is recursive; its columns take the anchor's types, which the recursive part
// must give too.
#include "sqlserver/sql/Translator.h"

namespace sqlserver {

namespace {

bool sameType(const SqlType& a, const SqlType& b)
{
    if (!a.known() || !b.known())
        return true;
    if (a.kind != b.kind)
        return false;
    return !a.isExact() || (a.p() == b.p() && a.s() == b.s());
}

} // namespace

std::string Translator::commonTableExpressions()
{
    expect("with");
    std::string sql = "WITH RECURSIVE ";
    bool first = true;
    do {
        const std::string name = nameToken();
        const std::string key = toLower(name);
        if (m_ctes.count(key))
            throw SqlError(239, 16, "Duplicate common table expression name '" + name + "' was specified.");
        std::vector<std::string> listed;
        if (acceptPunct("(")) {
            do
                listed.push_back(nameToken());
            while (acceptPunct(","));
            expectPunct(")");
        }
        expect("as");
        expectPunct("(");
        const size_t bodyPos = m_pos;
        const size_t literals = m_literals.size();
        // Whether the body names the CTE itself.
        bool recursive = false;
        int depth = 0;
        for (size_t i = bodyPos; i < m_toks.size() && depth >= 0; ++i) {
            if (m_toks[i].isPunct("("))
                ++depth;
            else if (m_toks[i].isPunct(")"))
                --depth;
            else if ((m_toks[i].kind == TokKind::Ident || m_toks[i].kind == TokKind::QuotedName) &&
                     equalsIgnoreCase(m_toks[i].text, name) && !(i > 0 && m_toks[i - 1].isPunct(".")))
                recursive = true;
            if (m_toks[i].kind == TokKind::End)
                break;
        }
        QueryColumns& cte = m_ctes[key];
        cte.names = listed;
        cte.types.assign(listed.size(), SqlType{});
        std::string body = select();
        auto columnsOf = [&](const std::vector<SqlType>& types) {
            QueryColumns q;
            q.types = types;
            q.names = listed.empty() ? m_selectNames : listed;
            if (!listed.empty() && listed.size() != types.size())
                throw SqlError(listed.size() < types.size() ? 8158 : 8159, 16,
                               "'" + name + "' has " + (listed.size() < types.size() ? "more" : "fewer") +
                                   " columns than were specified in the column list.");
            q.known = q.names.size() == types.size();
            for (size_t i = 0; q.known && i < q.names.size(); ++i) {
                if (q.names[i].empty())
                    throw SqlError(8155, 16,
                                   "No column name was specified for column " + std::to_string(i + 1) +
                                       " of '" + name + "'.");
                for (size_t j = 0; j < i; ++j)
                    if (equalsIgnoreCase(q.names[i], q.names[j]))
                        throw SqlError(8156, 16,
                                       "The column '" + q.names[i] + "' was specified multiple times for '" +
                                           name + "'.");
            }
            return q;
        };
        if (recursive) {
            // Again with the anchor's columns known to the recursive part.
            cte = columnsOf(m_firstBranchTypes);
            const std::vector<SqlType> anchor = m_firstBranchTypes;
            m_pos = bodyPos;
            m_literals.resize(literals);
            body = select();
            for (const auto& branch : m_branchTypes)
                for (size_t i = 0; i < anchor.size() && i < branch.size(); ++i)
                    if (!sameType(anchor[i], branch[i]))
                        throw SqlError(
                            240, 16,
                            "Types don't match between the anchor and the recursive part in column \"" +
                                (i < cte.names.size() ? cte.names[i] : std::to_string(i + 1)) +
                                "\" of recursive query \"" + name + "\".");
            cte.types = m_selectTypes;
        } else {
            cte = columnsOf(m_selectTypes);
        }
        expectPunct(")");
        if (!first)
            sql += ", ";
        first = false;
        sql += quoteName(name);
        if (cte.known) {
            sql += "(";
            for (size_t i = 0; i < cte.names.size(); ++i)
                sql += (i ? ", " : "") + quoteName(cte.names[i]);
            sql += ")";
        }
        sql += " AS (" + body + ")";
    } while (acceptPunct(","));
    return sql + " ";
}

} // namespace sqlserver

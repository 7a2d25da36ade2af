#include "sqlserver/BatchParse.h"
#include "sqlserver/parser/Parser.h"

namespace sqlserver {

bool parseStatements(const std::vector<Token>& tokens, std::vector<Stmt>& out, std::optional<SqlError>& error,
                     const std::map<std::string, DeclaredVariable>& declared,
                     const TranslateContext* runContext)
{
    StatementEnds ends;
    try {
        // A statement's ";" is its own: what needs one (MERGE) finds it.
        for (const ast::Pos& p : parser::parseBatch(tokens).spans)
            ends.emplace(p.token, p.end < tokens.size() && tokens[p.end].isPunct(";") ? p.end + 1 : p.end);
    } catch (const SqlError& e) {
        if (e.number == errors::kNestedTooDeeply.number) { // the batch parser would only go deeper
            error = e;
            return false;
        }
        return parseBatch(tokens, out, error, declared, runContext);
    }
    return parseBatch(tokens, out, error, declared, runContext, &ends);
}

} // namespace sqlserver

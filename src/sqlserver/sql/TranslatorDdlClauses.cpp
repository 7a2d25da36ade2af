// The clauses of CREATE TABLE and CREATE INDEX that SQLite writes otherwise: computed columns (name AS
// expression [PERSISTED]), SQLite's generated columns declared with the type of their expression so that
// their values are read as that type's; and the filter of a filtered index, SQLite's partial index.
#include "sqlserver/sql/Translator.h"

namespace sqlserver {

std::string Translator::computedColumn(const std::string& quotedName)
{
    const Expr e = orExpr(); // the columns before it are in scope (createTableBody)
    std::vector<Token> toks;
    std::optional<SqlError> err;
    std::optional<ColumnType> declared;
    if (e.type.known() && tokenize(e.type.name(), toks, err)) {
        Translator inner(toks, 0, m_ctx);
        const TypeSpec t = inner.typeSpec();
        declared = mapColumnType(t.name, t.args);
    }
    const bool persisted = accept("persisted");
    return quotedName + (declared ? " " + declared->declared : std::string()) + " GENERATED ALWAYS AS (" +
           e.sql + ")" + (persisted ? " STORED" : " VIRTUAL");
}

std::string Translator::indexClauses()
{
    if (accept("include"))
        nameList(); // the columns a covering index carries: SQLite reads them from the table
    // A filtered index holds (and a unique one keeps unique) only the rows its WHERE takes.
    std::string where;
    if (accept("where"))
        where = " WHERE " + orExpr().sql;
    if (accept("with")) {
        expectPunct("(");
        while (!peek().isPunct(")") && peek().kind != TokKind::End)
            next();
        expectPunct(")");
    }
    if (accept("on"))
        nameToken(); // filegroup
    return where;
}

} // namespace sqlserver

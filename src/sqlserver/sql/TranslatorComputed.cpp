// Computed columns (name AS expression [PERSISTED]): SQLite's generated columns, declared with the type of
// their expression so that their values are read as that type's.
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

} // namespace sqlserver

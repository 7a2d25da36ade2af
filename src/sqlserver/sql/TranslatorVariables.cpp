// Variables in expressions: the value of @name (its declared type, an exact value converted from the
// text the variable holds) and of @@name, and compound assignment (SET @v += ...).
#include "sqlserver/sql/Translator.h"

#include <algorithm>
#include <set>

namespace sqlserver {

bool Translator::compoundOperator(size_t at) const
{
    static const std::set<std::string, std::less<>> ops = {"+", "-", "*", "/", "%", "&", "|", "^"};
    const Token& op = m_toks[std::min(at, m_toks.size() - 1)];
    return op.kind == TokKind::Punct && ops.count(op.text) &&
           m_toks[std::min(at + 1, m_toks.size() - 1)].isPunct("=");
}

std::string Translator::compoundAssignment(Ty* type, SqlType* sqlType)
{
    Expr target = primary();
    if (!compoundOperator(m_pos))
        syntaxError();
    const std::string op = next().text;
    next();
    Expr e = binaryOp(op, target, orExpr());
    if (type)
        *type = e.ty;
    if (sqlType)
        *sqlType = e.type;
    return e.sql;
}

Translator::Expr Translator::variableValue(const Token& t)
{
    next();
    const std::string name = toLower(t.text);
    std::optional<Ty> ty = m_ctx.variableType ? m_ctx.variableType(name) : std::nullopt;
    if (!ty)
        throw SqlError(errors::kMustDeclareVariable, "Must declare the scalar variable \"@" + t.text + "\".");
    Expr v{m_inAssignment ? "ruvir_var(" + quoteString(name) + ")" : "@" + name, *ty, -1,
           m_ctx.variableIsInt && m_ctx.variableIsInt(name)};
    const SqlType declared = m_ctx.variableSqlType ? m_ctx.variableSqlType(name) : SqlType{};
    if (declared.isExact()) // a variable holds an exact value as its text
        return convertTo(Expr{v.sql, Ty::Num, -1, false, SqlType{}}, declared);
    v.type = declared;
    return v;
}

Translator::Expr Translator::sysVariableValue(const Token& t)
{
    next();
    const std::string name = toLower(t.text);
    if (name == "version")
        return {quoteString(m_ctx.version), Ty::Str};
    if (name == "rowcount" || name == "error" || name == "trancount" || name == "nestlevel" ||
        name == "identity")
        m_readsSessionState = true;
    if (name == "rowcount")
        return intExpr(std::to_string(m_ctx.rowCount));
    if (name == "error")
        return intExpr(std::to_string(m_ctx.lastError));
    if (name == "trancount")
        return intExpr(std::to_string(m_ctx.tranCount));
    if (name == "servername")
        return {"'localhost'", Ty::Str};
    if (name == "spid")
        return intExpr(std::to_string(m_ctx.spid));
    if (name == "nestlevel")
        return intExpr(std::to_string(m_ctx.nestLevel));
    if (name == "identity")
        return {m_ctx.lastIdentity ? std::to_string(*m_ctx.lastIdentity) : "NULL", Ty::Num};
    if (auto e = systemVariable(name))
        return *e;
    unsupported("the variable @@" + t.text);
}

} // namespace sqlserver

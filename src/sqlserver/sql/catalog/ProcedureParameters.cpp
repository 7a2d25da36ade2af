#include "sqlserver/sql/catalog/ProcedureParameters.h"

#include "sqlserver/sql/Batch.h"
#include "sqlserver/sql/Tokenizer.h"

#include <sqlite3.h>

#include <cstdio>

namespace sqlserver::catalog {

namespace {

// The type as written from its first token: name and, when given, its arguments in parentheses.
std::string typeTextAt(const std::vector<Token>& toks, size_t pos)
{
    std::string text = toLower(toks.at(pos).text);
    if (pos + 1 < toks.size() && toks[pos + 1].isPunct("(")) {
        text += "(";
        for (size_t i = pos + 2; i < toks.size() && !toks[i].isPunct(")"); ++i)
            text += toks[i].isPunct(",") ? std::string(",") : toLower(toks[i].text);
        text += ")";
    }
    return text;
}

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void fnProcParams(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const unsigned char* t = sqlite3_value_text(argv[0]);
    std::string json = "[";
    if (t) {
        for (const ProcedureParameter& p : procedureParameters(reinterpret_cast<const char*>(t))) {
            json += std::string(json.size() > 1 ? "," : "") + "{\"name\":" + jsonString(p.name) +
                    ",\"type\":" + jsonString(p.typeText) + ",\"output\":" + (p.output ? "1" : "0") + "}";
        }
    }
    json += "]";
    sqlite3_result_text(ctx, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
}

} // namespace

std::vector<ProcedureParameter> procedureParameters(const std::string& definition)
{
    std::vector<Token> toks;
    std::vector<Stmt> stmts;
    std::optional<SqlError> error;
    if (!tokenize(definition, toks, error) || !parseBatch(toks, stmts, error) || stmts.empty() ||
        stmts[0].kind != Stmt::CreateProcedure)
        return {};
    std::vector<ProcedureParameter> params;
    for (const Stmt::Variable& v : stmts[0].variables) {
        ProcedureParameter p;
        const Token& written =
            toks.at(v.typePos - 1).is("as") ? toks.at(v.typePos - 2) : toks.at(v.typePos - 1);
        p.name = "@" + written.text;
        p.typeText = typeTextAt(toks, v.typePos);
        p.output = v.output;
        params.push_back(std::move(p));
    }
    return params;
}

void registerProcedureParameterFunction(sqlite3* db)
{
    sqlite3_create_function(db, "ruvir_procparams", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            fnProcParams, nullptr, nullptr);
}

} // namespace sqlserver::catalog

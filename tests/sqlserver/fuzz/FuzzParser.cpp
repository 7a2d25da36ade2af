// Feeds arbitrary text to the tokenizer, the batch parser and the translator (as a batch would be
// run, with a fixed current database), and to the connection-string parser and LIKE matcher.
// Any result is fine; crashes, hangs and sanitizer reports are not.
#include "sqlserver/ConnectionString.h"
#include "sqlserver/sql/Batch.h"
#include "sqlserver/sql/Functions.h"
#include "sqlserver/sql/Translator.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace sqlserver;

namespace {

void translateAll(const std::vector<Token>& toks, const std::vector<Stmt>& stmts, const TranslateContext& ctx)
{
    for (const Stmt& s : stmts) {
        try {
            if (s.kind == Stmt::Sql) {
                Translator t(toks, s.pos, ctx);
                t.statement();
            } else if (s.exprPos) {
                Translator t(toks, s.exprPos, ctx);
                t.expression();
            }
        } catch (const SqlError&) {
        }
        translateAll(toks, s.body, ctx);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<Token> toks;
    std::optional<SqlError> error;
    std::vector<Stmt> stmts;
    if (tokenize(text, toks, error) && parseBatch(toks, stmts, error)) {
        TranslateContext ctx;
        ctx.currentDb = "VEVOREraVudo";
        ctx.variableType = [](const std::string&) -> std::optional<Ty> { return Ty::Unknown; };
        ctx.userType = [](const std::string&, const std::string& type) {
            return type == "t_va64" ? std::string("varchar(64)") : std::string();
        };
        translateAll(toks, stmts, ctx);
    }
    ConnectionString::parse(text, error);
    const size_t half = text.size() / 2;
    tsqlLike(std::string_view(text).substr(0, half), std::string_view(text).substr(half));
    return 0;
}

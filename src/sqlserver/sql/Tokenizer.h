// Splits T-SQL text into tokens; comments are dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlserver/sql/SqlError.h"
#include "sqlserver/text/Strings.h"

namespace sqlserver {

enum class TokKind
{
    Ident,      // bare word: keyword or name
    QuotedName, // [name] or "name"
    String,     // 'text' or N'text'
    Number,
    Variable,    // @name
    SysVariable, // @@name
    Punct,       // operators and punctuation
    End,
};

struct Token
{
    TokKind kind = TokKind::End;
    std::string text; // the value: unquoted name, literal text without quotes, punctuation
    int line = 1;
    bool national = false; // N'...' literal
    bool money = false;    // $12.50: a number literal of type money

    bool is(std::string_view keyword) const; // a bare word equal to keyword, ignoring case
    bool isPunct(std::string_view p) const { return kind == TokKind::Punct && text == p; }
};

// Tokenizes text; on failure returns false with SQL Server's message in error.
bool tokenize(std::string_view text, std::vector<Token>& out, std::optional<SqlError>& error);

// Removes every "--" comment with its line break and puts one CR LF in its place; a comment on the last
// line without a line break removes the rest of the text. Literals, bracketed and "quoted" names and
// /* block comments */ are read as the tokenizer reads them, so "--" inside them stays.
std::string stripLineComments(std::string_view text);

} // namespace sqlserver

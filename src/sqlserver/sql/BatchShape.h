// The shape of a batch: its tokens with each literal's value left out but what its type is made of kept
// (a number's digits and decimal places, a text's length, N'' and $). Batches that differ only in
// literals of the same types have one shape, and may share one parse where its translations take those
// literals as parameters (Translation::literalTokens).
#pragma once

#include "sqlserver/sql/Tokenizer.h"

#include <string>
#include <vector>

namespace sqlserver {

// A string or number literal.
bool isLiteral(const Token& t);

// Appends the shape of the tokens to key.
void appendShape(const std::vector<Token>& toks, std::string& key);

} // namespace sqlserver

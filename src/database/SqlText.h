#pragma once

#include <QString>

// Values written into SQL text go through these helpers, so that no value can change what a statement
// does: a name or a password with an apostrophe, or "--", is stored and compared as it is.

// 'text' with every ' doubled: a T-SQL string literal.
QString QuotedStr(const QString& text);
// [name] with every ] doubled: a T-SQL delimited name.
QString BracketName(const QString& name);

#pragma once

#include <QString>

// Account-set codes become database names ("RUVIR_" + code) and file names, and go into the catalogue's
// DBName (32 bytes). The longest code a user may type.
constexpr int MaxAccSetCodeLength = 24;

// Why a code cannot name an account set, as a sentence to show; empty text when it can. Refused: an empty
// code, one of more than 24 characters or more than 32 GBK bytes, one holding a character GBK cannot
// hold, a control character, "..", or any of \ / : * ? " < > |.
QString AccSetCodeError(const QString& code);
// The one refusal of a code that is too long, stating both limits.
QString AccSetCodeTooLong();

// The account set's database name: "RUVIR_" and the code.
QString AccSetDatabase(const QString& code);

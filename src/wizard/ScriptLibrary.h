#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace sqlserver {
class Connection;
}

// The script library of account-set creation: one T-SQL text with CR LF line ends, compiled into the
// program, divided into named sections by marker comment lines ("--SubjectA" ... "--SubjectB").

// The whole library, read afresh on every call.
QString ScriptLibraryText();

// The text strictly between the first start marker and the first end marker: from the line break that
// ends the start-marker line to the line break before the end-marker line. Empty when a marker is missing
// or the end comes first; the text itself when any argument is empty.
QString CutSection(const QString& text, const QString& startMarker, const QString& endMarker);

// A section of the library with its placeholders ("##Name", letter case not counting) filled; each value
// is written for where it stands (a literal, a [name], or plain text), so no value can change what a
// statement does. The longest placeholder name wins ("##DBName_log" fills as ##DBName then "_log").
QString LibrarySection(const QString& startMarker, const QString& endMarker,
                       const QMap<QString, QString>& values = {});

// The statement groups of a script: comments removed, then the text before each ";" that ends a group.
// A ";" inside a quoted literal or a bracketed name ends nothing. Text after the last ";" is no group.
QStringList StatementGroups(const QString& script);

// Runs the groups of a script one after the other on the connection, and stops at the first that fails:
// false with the database's message in error. The groups before it stay done. A script without ";"
// runs nothing and succeeds.
bool RunStatements(sqlserver::Connection& connection, const QString& script, QString& error);

// Runs statement groups (comments removed) as one transaction in one batch, so that it reaches every
// database they name: the first failing statement rolls back everything they did (SET XACT_ABORT ON);
// false with the database's message in error.
bool RunInOneTransaction(sqlserver::Connection& connection, const QStringList& groups, QString& error);

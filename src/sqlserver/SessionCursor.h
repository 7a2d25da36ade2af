// A cursor of a session (SessionCursors.cpp, SessionCursorReads.cpp): the select's rows are read at OPEN
// and fetched from memory. A KEYSET cursor over one table keeps its rows' rowids and reads each row again
// at FETCH; a dynamic one over one table reads its rows again when its table changed since it last read
// them. LOCAL ones belong to their scope, GLOBAL ones (the default) to the session.
#pragma once

#include "sqlserver/Connection.h"
#include "sqlserver/sql/Batch.h"
#include "sqlserver/sql/Translator.h"

#include <string>
#include <utility>
#include <vector>

namespace sqlserver {

struct SessionCursor
{
    std::vector<Token> select;
    int scope = 0;
    bool local = false;
    int options = 0; // Stmt::CursorOption values
    bool open = false;
    Recordset rows;
    std::vector<long long> rowids; // of the rows (empty when the select is not over one table)
    long long position = -1;       // the row fetched last; -1 before the first, rows.size() past the last
    bool between = false;          // a dynamic one's row fetched last went: position is the row after it
    bool keyset = false;           // rows read again by rowid at FETCH (reread)
    bool live = false;             // rows read again (query) when table changed
    std::string table;             // the one table of a keyset or live cursor
    Translation query, reread;     // the select with rowids first; one row by its rowid (the last literal)
    std::vector<std::pair<std::string, Value>> openValues; // the select's variables as at OPEN
    unsigned long long seenChanges = 0; // the session's count of changes to watched tables when last read
    bool scrollable() const;
    bool dynamic() const; // @@CURSOR_ROWS -1
    bool readOnly() const;
};

} // namespace sqlserver

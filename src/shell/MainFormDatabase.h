#pragma once

#include <QString>

struct TSQLServerVersion
{
    int Class = 0; // 8, 9, 10, or 0 for any other
    QString Text;  // such as "8.00.2039"
};

// What the main window needs of the database server.
class TMainFormDatabase
{
public:
    virtual ~TMainFormDatabase() = default;

    virtual bool IsSQLServerRunning() = 0;
    virtual TSQLServerVersion GetSQLServerVersion() = 0;
    // Closes every open row of the login log; a failure is passed over.
    virtual void CloseOpenLogRows() = 0;
};

// What the two log windows read and do on the catalogue, without widgets: the login log up to a day and
// the active users, a page at a time, and the clearing of the log up to a day.
#pragma once

#include "sqlserver/Connection.h"

#include <QDate>
#include <QString>

#include <functional>

class TLinkData;

class TLogPages
{
public:
    // The statement of the page after the row with a key (0: the first page); none when there are no rows.
    using TPageSql = std::function<QString(int beforeKey)>;

    explicit TLogPages(TLinkData& link) : FLink(link) {}

    // The closed logins up to the end of a day, newest first. The first page starts after the latest such
    // login, found by its time rather than by walking back from the newest row.
    TPageSql LoginPages(const QDate& endDate) const;
    // The open rows, newest first.
    static TPageSql ActivePages();

    // Reads a page on the catalogue; false with the database's message in error.
    bool Read(const TPageSql& pages, int beforeKey, sqlserver::Recordset& rows, QString& error) const;
    // The key where the page after a read one begins.
    static int LastKey(const sqlserver::Recordset& page);
    // True when a page holds as many rows as a page can: more may follow.
    static bool Full(const sqlserver::Recordset& page);

    // Clears the closed rows up to the end of a day, off the calling thread and on a connection of its
    // own, however many they are; false with the database's message in error.
    bool Clear(const QDate& endDate, QString& error) const;

private:
    TLinkData& FLink;
};

#pragma once

#include "LoginLogStore.h"
#include "LoginLogWriter.h"

#include <QDate>
#include <QObject>
#include <QString>

class TLinkData;

// The login log T_ClientLog in the catalogue database: a row opens with each announced login (Closed 0),
// closes when its connection ends or the service changes state (1), and is cleared from view by the
// administrator (2). The log is bounded (SetRetention): beyond the newest rows it keeps, the oldest go,
// and closed rows go when they are older than the days it keeps them.
//
// Rows are written by a writer of their own (TLoginLogWriter), in order, off the window thread; when the
// database cannot take them they wait and are written as soon as it can, and the user is told when that
// lasts.
class TLoginLog : public QObject, public TLoginLogStore
{
    Q_OBJECT
public:
    explicit TLoginLog(TLinkData& link, QObject* parent = nullptr);
    // Writes what is pending (for a few seconds at most).
    ~TLoginLog() override;

    // The table's guarded creation script: run on the catalogue, it creates the table when it is missing.
    static const QString CreationScript;
    // The indexes that keep every statement of the service quick however long the log grows, each created
    // when it is missing.
    static const QString IndexScript;

    void RecordLogin(const QString& address, const QString& hostName, int port,
                     const TSocketInfo& info) override;
    void CloseConnectionRows(const QString& address, int port) override;
    void RequestMachineCount() override;
    QString LinkPassword() const override;
    void SetRetention(int maxRows, int keepDays) override;

    // The statements that keep the log within its bound: the rows beyond the newest maxRows go with each
    // login written; the closed rows older than keepDays go now and then (here, every AgeTrimEvery logins
    // and with the first).
    static QString RecordLoginSQL(const QString& address, const QString& hostName, int port,
                                  const TSocketInfo& info, int maxRows);
    static QString TrimByAgeSQL(int keepDays);
    static constexpr int AgeTrimEvery = 1000;

    // Closes every open row, after the rows written before.
    void CloseAll();
    // Creates the table and its indexes when the catalogue lacks them; false when that fails.
    bool EnsureTable();
    // Waits until the rows asked for so far are written, at most msecs; true when they are.
    bool Flush(int msecs = 10000);

    TLoginLogWriter& Writer() { return FWriter; }

    // The first day after the chosen end date, as a date literal the server reads as a date.
    static QString DateBound(const QDate& endDate);
    // The rows of a page of the log windows: the windows read a page at a time as they are scrolled, so
    // that opening one costs the same whatever the size of the log.
    static constexpr int PageRows = 200;
    // A page of the closed rows of logins up to the end of a day, newest first: the first page, or the one
    // after the row with key beforeKey.
    static QString LoginLogSQL(const QDate& endDate, int beforeKey = 0);
    // The key of the latest closed login up to the end of a day: found by time, where the log's pages
    // begin (keys grow with the login time), so that a page far back in the log is found at once.
    static QString LoginLogTopKeySQL(const QDate& endDate);
    // Clears the closed rows of logins up to the end of a day.
    static QString ClearSQL(const QDate& endDate);
    // A page of the open rows, newest first.
    static QString ActiveUsersSQL(int beforeKey = 0);

private:
    // The writer opens its connection as the catalogue connection last connected.
    void FollowCatalogueConnection();
    void Queue(const QString& sql);
    // A database message for the user, posted so that the event at hand is served to its end, one at a time.
    void Tell(const QString& text);

    TLinkData& FLink;
    TLoginLogWriter FWriter;
    bool FTelling = false;
    int FMaxRows = 200000;
    int FKeepDays = 365;
    int FUntilAgeTrim = 0; // logins to record before the closed rows are trimmed by age again
};

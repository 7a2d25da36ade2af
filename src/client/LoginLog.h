#pragma once

#include "LoginLogStore.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

class TLinkData;

// The login log T_ClientLog in the catalogue database: a row opens with each announced login (Closed 0),
// closes when its connection ends or the service changes state (1), and is cleared from view by the
// administrator (2). Rows are never deleted.
//
// The rows that logins open and leaving clients close are written at the end of the event-loop pass in
// which they came, all of them in one transaction, so that a burst of clients costs one commit. Anything
// that reads the log writes them first.
class TLoginLog : public QObject, public TLoginLogStore
{
    Q_OBJECT
public:
    explicit TLoginLog(TLinkData& link, QObject* parent = nullptr);
    // Writes what is pending.
    ~TLoginLog() override;

    // The table's guarded creation script: run on the catalogue, it creates the table when it is missing.
    static const QString CreationScript;

    void RecordLogin(const QString& address, const QString& hostName, int port,
                     const TSocketInfo& info) override;
    void CloseConnectionRows(const QString& address, int port) override;
    bool CountActiveMachines(int& machines, QString& error) override;
    QString LinkPassword() const override;

    // Closes every open row; a failure is passed over.
    void CloseAll();
    // Creates the table when the catalogue lacks it; false when that fails.
    bool EnsureTable();
    // Writes the rows opened and closed since the last write; failures are passed over.
    void Flush();

    // The first day after the chosen end date, as a date literal the server reads as a date.
    static QString DateBound(const QDate& endDate);
    // The closed rows of logins up to the end of a day, newest first.
    static QString LoginLogSQL(const QDate& endDate);
    // Clears the closed rows of logins up to the end of a day.
    static QString ClearSQL(const QDate& endDate);
    // The open rows, newest first.
    static QString ActiveUsersSQL();

private:
    void Queue(const QString& sql);

    TLinkData& FLink;
    QStringList FPending; // statements not yet written, in the order they came
};

#pragma once

#include <QString>
#include <functional>

class TSocketInfo;

// What the client service needs of the catalogue database: the login log and the credentials to hand out.
// Writes and counts never hold up the caller: rows are written in the background, and a count, once asked
// for, arrives later through MachinesCounted (or CountFailed) on the caller's thread.
class TLoginLogStore
{
public:
    virtual ~TLoginLogStore() = default;

    // Opens a row for an announced login.
    virtual void RecordLogin(const QString& address, const QString& hostName, int port,
                             const TSocketInfo& info) = 0;
    // Closes the open rows of one connection.
    virtual void CloseConnectionRows(const QString& address, int port) = 0;
    // Asks for the number of machines with open rows, counted after the rows written before it.
    virtual void RequestMachineCount() = 0;
    // The sa password with which the catalogue connection last connected.
    virtual QString LinkPassword() const = 0;
    // The log's bound: the newest maxRows rows kept at the most, closed rows kept keepDays; 0: no bound
    // of that kind.
    virtual void SetRetention(int maxRows, int keepDays)
    {
        (void)maxRows;
        (void)keepDays;
    }

    std::function<void(int machines)> MachinesCounted;
    std::function<void(const QString& error)> CountFailed;
};

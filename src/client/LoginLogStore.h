#pragma once

#include <QString>

class TSocketInfo;

// What the client service needs of the catalogue database: the login log and the credentials to hand out.
class TLoginLogStore
{
public:
    virtual ~TLoginLogStore() = default;

    // Opens a row for an announced login; a failure is passed over.
    virtual void RecordLogin(const QString& address, const QString& hostName, int port,
                             const TSocketInfo& info) = 0;
    // Closes the open rows of one connection; a failure is passed over.
    virtual void CloseConnectionRows(const QString& address, int port) = 0;
    // The number of machines with open rows; false with the database's message when the query fails.
    virtual bool CountActiveMachines(int& machines, QString& error) = 0;
    // The sa password with which the catalogue connection last connected.
    virtual QString LinkPassword() const = 0;
};

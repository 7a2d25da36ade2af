#pragma once

#include "client/LoginLogStore.h"
#include "client/SocketInfo.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <utility>

// A kind-2 message: a user has logged in to an account set.
inline TSocketInfo AnnouncementInfo(const QString& db, const QString& acc, const QString& user)
{
    TSocketInfo info;
    info.Kind = mkLoginAnnouncement;
    info.DBName = db;
    info.AccName = acc;
    info.LoginUser = user;
    return info;
}

// A login log kept in memory: rows open on announcements and close with their connection.
class TFakeLoginLogStore : public TLoginLogStore
{
public:
    struct TRow
    {
        QString Address;
        QString HostName;
        int Port = 0;
        TSocketInfo Info;
        bool Open = true;
    };
    QList<TRow> Rows;
    QString Password = QStringLiteral("sa-pass");
    QString CountError; // when set, counting fails with it

    void RecordLogin(const QString& address, const QString& hostName, int port,
                     const TSocketInfo& info) override
    {
        Rows.append({address, hostName, port, info, true});
    }
    void CloseConnectionRows(const QString& address, int port) override
    {
        for (TRow& row : Rows)
            if (row.Address == address && row.Port == port)
                row.Open = false;
    }
    // The count is answered at the next turn of the event loop, as a store that writes in the
    // background answers; with HoldAnswers, it is made when asked for and answered at ReleaseAnswers,
    // as a store whose writer is busy answers.
    void RequestMachineCount() override
    {
        ++CountRequests;
        if (HoldAnswers) {
            FHeld.append(Machines());
            return;
        }
        QTimer::singleShot(0, &FContext, [this] { Answer(Machines()); });
    }
    void ReleaseAnswers()
    {
        HoldAnswers = false;
        const QList<int> held = std::exchange(FHeld, {});
        for (int machines : held)
            Answer(machines);
    }
    bool HoldAnswers = false;
    int Machines() const
    {
        QSet<QString> open;
        for (const TRow& row : Rows)
            if (row.Open)
                open.insert(row.Address);
        return int(open.size());
    }
    void Answer(int machines)
    {
        ++CountsAnswered;
        if (!CountError.isEmpty()) {
            CountFailed(CountError);
            return;
        }
        MachinesCounted(machines);
    }
    int CountRequests = 0;
    QObject FContext; // the answers still on their way go with the store
    QList<int> FHeld; // the counts made and not yet answered, with HoldAnswers
    int CountsAnswered = 0;
    bool CountsSettled() const { return CountsAnswered == CountRequests; }
    QString LinkPassword() const override { return Password; }
    void CloseAll()
    {
        for (TRow& row : Rows)
            row.Open = false;
    }
};

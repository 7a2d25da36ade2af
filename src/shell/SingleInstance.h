#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running copy per installation: the first copy holds a lock in a folder of the installation's state
// folder that only its owner may enter ("run/"), and listens there on a local socket named "RUVIRServer";
// a later copy finds the lock taken, sends the first the bring-forward request (2050) and ends. The lock
// never falls back to a folder other users or installations share.
class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit TSingleInstance(QObject* parent = nullptr);
    ~TSingleInstance() override;

    // The private folder of the lock and the socket, with a trailing "/"; created when missing, made the
    // owner's alone when it is ours. Empty text, with error set, when it cannot be made private.
    static QString PrivateDir(QString* error = nullptr);
    // The socket's full name, in the private folder.
    static QString ServerName();

    // True when this process is now the running copy. False when another copy runs (it has been told to
    // come forward; RunningPid() names it) or when no private folder can hold the lock (Error() says why):
    // this process should end.
    bool Start();
    qint64 RunningPid() const { return FRunningPid; }
    QString Error() const { return FError; }

signals:
    void BringForward();

private:
    QLocalServer* FServer = nullptr;
    int FLock = -1; // held for the life of the running copy; holds its process id
    qint64 FRunningPid = 0;
    QString FError;
};

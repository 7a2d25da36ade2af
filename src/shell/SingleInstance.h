#pragma once

#include <QObject>

class QLocalServer;

// One running copy per user: the first copy listens on a local socket named "RUVIRServer"; a later copy
// finds it there, sends it the bring-forward request (2050) and ends.
class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit TSingleInstance(QObject* parent = nullptr);
    ~TSingleInstance() override;

    // The socket's full name, in the user's runtime directory.
    static QString ServerName();

    // True when this process is now the running copy. False when another copy runs: it has been told to
    // come forward, and this process should end.
    bool Start();

signals:
    void BringForward();

private:
    QLocalServer* FServer = nullptr;
    int FLock = -1; // held for the life of the running copy
};

#pragma once

#include <QObject>

class TServerSocket;

// The service for the product's client programs: the listening socket and the active count, the number
// of connected client machines shown in the main window.
class TClientService : public QObject
{
    Q_OBJECT
public:
    explicit TClientService(QObject* parent = nullptr);

    TServerSocket* ServerSocket() const { return FServerSocket; }

    int ActiveCount() const { return FActiveCount; }
    void SetActiveCount(int count);

    // Closes every client connection; each one's disconnect event follows.
    void DisconnectAll();

signals:
    // The count or the socket state changed: the main window refreshes its status.
    void StatusChanged();

private:
    TServerSocket* FServerSocket;
    int FActiveCount = 0;
};

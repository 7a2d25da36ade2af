#pragma once

#include <QObject>
#include <QString>

class TClientService;
class TServerSocket;
class TMainFormDatabase;

namespace ShellTexts {
inline const QString WindowCaption = QStringLiteral("澜岫星商贸管理软件-服务器<版本：V2.292>");
inline const QString VersionKind = QStringLiteral("澜岫星商贸服务器");
// The application's title: the task bar's name of the program, and of each of its windows.
inline const QString ApplicationTitle = QStringLiteral("澜岫星商贸-服务器");
inline const QString HintBase = QStringLiteral("澜岫星商贸管理软件-服务器");
} // namespace ShellTexts

// What the main window shows of the service state.
struct TShellStatus
{
    QString StateText;
    quint32 StateColor = 0; // 0xRRGGBB
    QString StateButton;
    QString CountText;
    QString Hint;
    int IconIndex = 1; // 0 started, 1 stopped

    bool operator==(const TShellStatus&) const = default;
};

// The main window's logic: starting and stopping the service, the exit rule, the button rules and the
// version report. The window wires its widgets to it and shows Status() whenever StatusChanged is sent.
class TServerShell : public QObject
{
    Q_OBJECT
public:
    TServerShell(TClientService& service, TMainFormDatabase& database, QObject* parent = nullptr);

    TServerSocket& ServerSocket() const;
    TClientService& Service() const { return FService; }
    bool Active() const;

    // The one procedure that starts or stops the service.
    void SetServerActive(bool wanted);
    // Stops the service as SetServerActive(false) does, without asking: every client is dropped. For an
    // unattended stop, where nobody could answer.
    void StopWithoutQuestion();
    TShellStatus Status() const;

    // The exit rule: true when the window may close (the service is then stopped).
    bool FormCloseQuery();

    void btnStateClick();
    void btnDisconnAllUserClick();
    void btnSQLVersionClick();
    // True when the account manager may open (the service is stopped); else tells why.
    bool CanOpenAccManager();
    // True when the change-port dialog may open (the service is stopped); else tells why.
    bool CanChangePort();
    // After the dialog accepted a port: asks, and on Yes gives it to the socket and the settings file.
    bool ApplyNewPort(int port);
    // Gives the socket the port it listens on at its next start, and shows it.
    void SetPort(int port);

signals:
    void StatusChanged();
    void PortChanged(int port);

private:
    // What every change of the service state ends with, once the socket has its new state.
    void ServiceStateChanged();
    // Reads which clients may connect; false (and told) when the setting cannot be read.
    bool ApplyAddressFilter();

    TClientService& FService;
    TMainFormDatabase& FDatabase;
    bool FStateShown = false; // the state label has left its initial text
};

#pragma once

#include "BackupPlan.h"
#include "BackupRun.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

class QThread;
class QTimer;
class TLinkData;

// Starts the plan's runs by itself: once a minute (and at its start) it asks whether a run is due (the
// plan's time has passed since the latest run in the history, which also catches a run missed while the
// machine was off), and runs it on a thread of its own with a connection of its own, so that the clients
// keep being served. Each finished run goes into the history; the status for the main window follows.
// The start-up sequence starts it once the catalogue is connected, with or without windows.
class TBackupScheduler : public QObject
{
    Q_OBJECT
public:
    using TPlanReader = std::function<TBackupPlan()>;
    static constexpr int CheckInterval = 60000;

    TBackupScheduler(TLinkData& link, TPlanReader readPlan, QObject* parent = nullptr);
    ~TBackupScheduler() override;

    // Makes the history tables when missing, checks now and every minute from then on.
    void Start();
    bool Started() const { return FStarted; }
    // Runs the plan now unless a run is under way; false when none could start (Notice tells why).
    bool RunNow();
    bool Running() const { return FThread != nullptr; }

    // The main window's text: each planned set's last good backup, or what is wrong.
    QString StatusText() const { return FStatusText; }
    bool StatusWarning() const { return FStatusWarning; }
    // The latest run's failures, as sentences; empty text when it went well.
    QString Notice() const { return FNotice; }
    const TBackupRunResult& LastRun() const { return FLastRun; }

    // Reads the history again and tells the window.
    void RefreshStatus();
    // A run is due now; the timer's tick.
    void CheckDue();

signals:
    void StatusChanged();
    void RunStarted();
    void RunFinished(const TBackupRunResult& run);

private:
    void Finish();

    TLinkData& FLink;
    TPlanReader FReadPlan;
    QTimer* FTimer;
    bool FStarted = false;
    QThread* FThread = nullptr;
    std::shared_ptr<TBackupRunResult> FPending;
    TBackupRunResult FLastRun;
    QString FStatusText;
    bool FStatusWarning = false;
    QString FNotice;
};

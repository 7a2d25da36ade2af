#pragma once

#include "NewAccSetParams.h"

#include <QString>

#include <functional>
#include <memory>

class TOptions;

namespace sqlserver {
class Connection;
}

// Names and paths of a new account set.
struct TNewAccSetPaths
{
    QString DataPath; // the directory of new database files
    QString Database; // "RUVIR_" + code
    QString MDKFile;  // the empty-set backup beside the program
    QString MDFFile;
    QString LDFFile;
};

// The paths for a code, the data directory and the program directory (which ends with "/").
TNewAccSetPaths NewAccSetPaths(const QString& code, const QString& dataPath, const QString& programDir);
// The script that restores the empty set as the new database and names its logical files after it.
QString CreateAccSetScript(const TNewAccSetPaths& paths);

// The steps of making an account set, after the answers were checked: restore the empty set, then fill it
// on a connection of its own. It touches neither the program's connections nor any dialog, so it can run
// on a thread of its own; it stops at the first step that fails and tells which and why. Registering the
// set in the catalogue is left to the caller, once this has succeeded.
class TAccSetCreator
{
public:
    // Opens a connection of its own on a database; nothing (with the reason in error) when it cannot.
    using TOpenConnection =
        std::function<std::unique_ptr<sqlserver::Connection>(const QString& database, QString& error)>;
    // Each step, as it starts: its name and the share of the work done before it.
    using TStepStart = std::function<void(const QString& step, int percent)>;

    TAccSetCreator(TOpenConnection open, const TNewAccSetParams& params, const TNewAccSetPaths& paths);
    ~TAccSetCreator();

    bool Run(const TStepStart& onStep = {});

    // After a failure: the step that failed ("创建账套数据库" when the database was not made) and the
    // database's message.
    const QString& FailedStep() const { return FFailedStep; }
    const QString& Error() const { return FError; }

    static const QString CreateDatabaseStep;

private:
    struct TStep
    {
        QString Name;
        std::function<bool(QString& error)> Work;
    };
    QList<TStep> Steps();
    bool CreateDatabase(QString& error);
    void Release();

    TOpenConnection FOpen;
    TNewAccSetParams FParams;
    TNewAccSetPaths FPaths;
    std::unique_ptr<sqlserver::Connection> FDB;
    std::unique_ptr<TOptions> FOptions;
    QString FFailedStep;
    QString FError;
};

#pragma once

#include <QString>
#include <memory>

namespace sqlserver {
class Connection;
namespace probe {
class ProbeSources;
class Probe;
} // namespace probe
} // namespace sqlserver

// Is the database server installed, is it running, where do new database files go, which version is it.
// Its warnings are shown as information boxes.
class TSQLProbe
{
public:
    // The machine's own sources: a real port test and the local instance.
    TSQLProbe();
    explicit TSQLProbe(std::unique_ptr<sqlserver::probe::ProbeSources> sources);
    ~TSQLProbe();

    bool IsSQLServerInstalled();
    bool IsSQLServerRunning();
    // The server's data directory, else Data in the program directory; created when missing.
    QString GetDefaultDataPath();

    // The version class (8, 9, 10, or 0) and text of the server behind a connection; false with the
    // database's message when the query fails.
    static bool GetSQLServerVersion(sqlserver::Connection& connection, int& versionClass, QString& text,
                                    QString& error);

    // The warnings about a named instance, shown with the caption WarningCaption.
    static const QString ExpressNotDefaultText;
    static const QString NamedInstanceText;
    static const QString WarningCaption;

private:
    std::unique_ptr<sqlserver::probe::ProbeSources> FSources;
    std::unique_ptr<sqlserver::probe::Probe> FProbe;
};

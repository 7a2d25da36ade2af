#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TLinkData;
class TTerminalDialogs;

// What each command of ruvir-accounts is given: the database link with the catalogue connection open on
// the catalogue database, and the terminal. The program's dialogs are installed in their terminal form:
// a notice or an error goes to stderr, the please-wait texts and progress show on stderr, and a question
// the command did not answer beforehand counts as refused.
struct TToolContext
{
    TLinkData& Link;
    // Prints the one line a script reads on success, on stdout.
    std::function<void(const QString& line)> PrintResult;
    // An account set's administrator password: RUVIR_ADMIN_PASSWORD, else asked on the terminal without
    // echo; nothing when neither gives one.
    std::function<std::optional<QString>(const QString& prompt)> AdminPassword;
    // The dialogs in use, for a command to answer the questions it knows the answer to beforehand.
    TTerminalDialogs* Terminal = nullptr;
};

// Each command takes the arguments after its name and returns the exit status: 0 on success; otherwise
// it has written what went wrong to stderr. Unknown or missing arguments give 2 and the usage line.
int ListCommand(TToolContext& context, const QStringList& arguments);
int BackupCommand(TToolContext& context, const QStringList& arguments);
int RestoreCommand(TToolContext& context, const QStringList& arguments);
int VerifyCommand(TToolContext& context, const QStringList& arguments);
// backup --all --dir DIR [--mirror DIR] [--keep-daily N --keep-weekly N --keep-monthly N]: every live set
// and the catalogue, verified, copied, old backups removed, the run recorded in the catalogue.
int BackupAllCommand(TToolContext& context, const QStringList& arguments);
// verify --deep FILE: the checks of verify, then a restore into a scratch database that is read and dropped.
int VerifyDeepCommand(TToolContext& context, const QString& file);
int RecycleCommand(TToolContext& context, const QStringList& arguments);
int UndeleteCommand(TToolContext& context, const QStringList& arguments);
int PurgeCommand(TToolContext& context, const QStringList& arguments);
// create CODE NAME [--copy-from CODE] [--start YYYY-MM] [--small-taxpayer] [company options]
int CreateCommand(TToolContext& context, const QStringList& arguments);

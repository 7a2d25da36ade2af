// A whole backup of a 200 MB account set into a packed backup file and a whole restore of that file over
// the live set, as the program runs them (TAccBackup and TAccRestore, their long work on a thread of
// their own under a Qt event loop), against copying the set's database file and packing the copy with
// pigz -9 -z -p 2 (backup), and unpacking pigz's file and copying it into the data directory (restore).
// Runs alternate ours and the baseline; each time ratio is the median of the pairs' ratios, so that
// other work on the machine weighs on both sides alike. The size of our packed file is set against
// pigz's.
//   bench_accounts_whole_backup [--runs N]
#include "AccountSetBackup.h"
#include "BenchInstance.h"
#include "PackBenchTools.h"

#include "accounts/AccBackup.h"
#include "accounts/AccRestore.h"
#include "accounts/AccSetCode.h"
#include "accounts/PackedFile.h"
#include "common/AppPaths.h"
#include "common/HeadlessDialogs.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

const QString Code = QStringLiteral("BENCH");
const QString SetName = QStringLiteral("华盛商贸有限公司");
const QString AdminPassword = QStringLiteral("admin");
const QString BackupDone = QStringLiteral("当前账套数据库备份成功。");
const QString RestoreDone = QStringLiteral("账套数据恢复成功。");

// Dialogs that never wait: the restore's question whether to overwrite the set is answered yes, its
// password prompt with the set's password, the two success messages are taken as read; anything else is
// written to stderr and counted, so that a run that met an error says so.
class TWholeBackupDialogs : public THeadlessDialogs
{
public:
    int MsgInfo(const QString& text, const QString& caption) override
    {
        if (text == BackupDone || text == RestoreDone) {
            ++Successes;
            return mrOk;
        }
        return THeadlessDialogs::MsgInfo(text, caption);
    }
    int MsgYesNoCancel(const QString&, const QString&) override
    {
        ++Overwrites;
        return mrYes;
    }
    bool InputPassword(const QString&, const QString&, QString& password) override
    {
        password = AdminPassword;
        return true;
    }
    void ShowWaiting(const QString&, const QString&) override {}

    int Successes = 0;
    int Overwrites = 0;
    int Unexpecteds = 0;

protected:
    void Notice(const QString& caption, const QString& text) override
    {
        ++Unexpecteds;
        std::fprintf(stderr, "[dialog] %s: %s\n", qPrintable(caption), qPrintable(text));
    }
};

// Times a run of the program's own work; it must succeed without an unexpected message.
void TimeOurs(TTimes& times, TWholeBackupDialogs& dialogs, const char* what, const std::function<bool()>& run)
{
    const int unexpected = dialogs.Unexpecteds;
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = run();
    times.Wall.push_back(secondsSince(t0));
    times.Cpu.push_back(CpuSeconds(RUSAGE_SELF) - cpu);
    check(ok && dialogs.Unexpecteds == unexpected, std::string(what) + " did not succeed (see above)");
}

void PrintTimes(const char* what, const TTimes& t)
{
    std::printf("  %-34s %7.2f s   CPU %6.2f s   (runs:", what, Median(t.Wall), Median(t.Cpu));
    for (const double wall : t.Wall)
        std::printf(" %.2f", wall);
    std::printf(")\n");
}

std::string Quote(const std::string& path)
{
    return "'" + path + "'";
}

void Exec(sqlserver::Connection& db, const QString& sql)
{
    check(db.execute(sql.toStdString()), sql.toStdString() + ": " + db.lastError());
}

long long Count(sqlserver::Connection& db, const QString& sql)
{
    sqlserver::Recordset rows;
    check(db.openQuery(sql.toStdString(), rows) && !rows.eof(), sql.toStdString() + ": " + db.lastError());
    return std::stoll(rows.field(size_t(0)).toString());
}

// The payload length stated in a packed file: the size of the instance's backup it holds.
qint64 PayloadBytes(const QString& packed)
{
    QFile file(packed);
    check(file.open(QIODevice::ReadOnly) && file.seek(StampHeaderSize), "read " + packed.toStdString());
    const QByteArray length = file.read(4);
    check(length.size() == 4, "read the payload length of " + packed.toStdString());
    return qint64(quint32(uchar(length[0])) | quint32(uchar(length[1])) << 8 |
                  quint32(uchar(length[2])) << 16 | quint32(uchar(length[3])) << 24);
}

double MB(double bytes)
{
    return bytes / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            check(false, std::string("unknown argument ") + argv[i] + "; usage: [--runs N]");
    }
    RequireTools({"pigz", "cp"});
    const std::string source = AccountSetBackup(RUVIR_BENCH_DATA_DIR, 200'000'000);

    TWholeBackupDialogs dialogs;
    TScopedDialogs installed(&dialogs);
    BenchInstance instance;
    TScratchDir scratch;
    TScratchDir programDir; // the program's Backup/ and Temp/
    SetAppDirOverride(QString::fromStdString(programDir.File("")));

    // The catalogue as the program finds it, and the set restored from the backup, with the options and
    // administrator the account-set operations read, listed in the catalogue.
    const QString password = QStringLiteral("bench");
    TLinkData link(sqlserver::createLocalConnection, [] { return QString(); });
    check(link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), password),
          "connect to master");
    const QString database = AccSetDatabase(Code);
    check(link.RestoreDatabase(QString::fromStdString(source), database),
          "restore " + source + " as " + database.toStdString() + ": " + link.AccListDB().lastError());
    Exec(
        link.AccListDB(),
        QStringLiteral("create database VEVOREraVudo\r\nuse VEVOREraVudo\r\n"
                       "create table AccList (KeyID int not null, DBName varchar(32) null, AccName "
                       "varchar(255) null,\r\n"
                       "  DelFlag tinyint not null default 0, ShareCount int not null default 0,\r\n"
                       "  LockFlag tinyint not null default 0, constraint PK_AccList primary key (KeyID))\r\n"
                       "create table T_Options (KeyID int not null primary key, Name varchar(64) not null, "
                       "TxtValue varchar(255) null)\r\n"
                       "insert into AccList values (1, N'%1', N'%2', 0, 0, 0)")
            .arg(Code, SetName));
    Exec(link.AccListDB(),
         QStringLiteral(
             "create table [%1]..T_Options (KeyID int not null primary key, Name varchar(64) not "
             "null, TxtValue varchar(255) null)\r\n"
             "insert into [%1]..T_Options values (1, 'AccSetName', N'%2')\r\n"
             "create table [%1]..T_Operator (KeyID int not null primary key, Password varchar(60))\r\n"
             "insert into [%1]..T_Operator values (1, N'%3')")
             .arg(database, SetName, AdminPassword));
    check(link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("VEVOREraVudo"), password),
          "connect to the catalogue");
    const QString countEntries = QStringLiteral("select count(*) from [%1]..t_VoucherEntry").arg(database);
    const long long entries = Count(link.AccListDB(), countEntries);

    const std::string dataDir = instance.config.dataDir();
    const std::string mdf = dataDir + "/" + database.toStdString() + ".mdf";
    const std::string copy = scratch.File("copy.mdf"), zz = copy + ".zz";
    const std::string placed = dataDir + "/" + database.toStdString() + "_baseline.mdf";
    const QString packed = QString::fromStdString(scratch.File("ours.cwz"));
    const double setMB = MB(double(std::filesystem::file_size(mdf)));
    TimeCommand("cat " + Quote(mdf) + " >/dev/null"); // warm the page cache

    TTimes backup, backupBase, restore, restoreBase;
    for (int run = 0; run < runs; ++run) {
        TimeOurs(backup, dialogs, "the backup", [&] { return TAccBackup(link).Run(Code, SetName, packed); });
        TimeBaseline(backupBase,
                     "cp " + Quote(mdf) + " " + Quote(copy) + " && pigz -9 -z -p 2 -f " + Quote(copy));
    }
    for (int run = 0; run < runs; ++run) {
        const int overwrites = dialogs.Overwrites;
        TimeOurs(restore, dialogs, "the restore", [&] { return TAccRestore(link).Run(packed) == Code; });
        check(dialogs.Overwrites == overwrites + 1, "the restore did not replace the live set");
        check(Count(link.AccListDB(), countEntries) == entries, "the restored set lacks rows");
        TimeBaseline(restoreBase,
                     "pigz -d -k -f " + Quote(zz) + " && cp " + Quote(copy) + " " + Quote(placed));
        std::filesystem::remove(copy);
        std::filesystem::remove(placed);
    }
    check(dialogs.Successes == 2 * runs, "a run did not tell of its success");
    // The share of the instance's own backup in ours: the same statement the backup runs, once, alone.
    const std::string plain = scratch.File("plain.mdk");
    const auto t0 = std::chrono::steady_clock::now();
    Exec(link.AccListDB(),
         QStringLiteral("backup database [%1] to disk = '%2'").arg(database, QString::fromStdString(plain)));
    const double instanceBackup = secondsSince(t0);
    std::filesystem::remove(plain);

    const auto oursBytes = double(std::filesystem::file_size(packed.toStdString()));
    const auto pigzBytes = double(std::filesystem::file_size(zz));
    std::printf("whole backup and restore of account set %s (database file %.1f MB, %lld voucher entries), "
                "medians of %d runs\n",
                qPrintable(database), setMB, entries, runs);
    PrintTimes("backup, ours (TAccBackup):", backup);
    std::printf("  %-34s %7.2f s\n", "of it the instance's backup (alone):", instanceBackup);
    PrintTimes("cp + pigz -9 -z -p 2:", backupBase);
    std::printf("  time ours/baseline:                %7.3f\n", PairRatio(backup.Wall, backupBase.Wall));
    PrintTimes("restore, ours (TAccRestore):", restore);
    PrintTimes("pigz -d + cp into the data folder:", restoreBase);
    std::printf("  time ours/baseline:                %7.3f\n", PairRatio(restore.Wall, restoreBase.Wall));
    std::printf("  size ours (.cwz):                  %11.0f bytes (instance backup of %.1f MB inside)\n",
                oursBytes, MB(double(PayloadBytes(packed))));
    std::printf("  size pigz -9 -z (.zz):             %11.0f bytes\n", pigzBytes);
    std::printf("  size ours/baseline:                %7.4f\n", oursBytes / pigzBytes);
    SetAppDirOverride(QString());
    return 0;
}

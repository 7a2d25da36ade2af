// One run of the server's backup plan over 20 account sets of 50 MB (TBackupRunner: each set backed up by
// the instance, packed, read back and verified, renamed into place) against copying each set's database
// file and packing the copy with pigz -9 -z -p 2, each file synced as ours is. Runs alternate ours and the
// baseline; the time ratio is the median of the pairs' ratios, so that other work on the machine weighs on
// both sides alike.
//   bench_backups_plan [--runs N] [--sets N] [--mb N]
#include "AccountSetBackup.h"
#include "BenchInstance.h"
#include "PackBenchTools.h"

#include "accounts/AccSetCode.h"
#include "backups/BackupRun.h"
#include "common/AppPaths.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"

#include <QCoreApplication>
#include <QDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

void Exec(sqlserver::Connection& db, const QString& sql)
{
    check(db.execute(sql.toStdString()), sql.toStdString() + ": " + db.lastError());
}

std::string Quote(const std::string& path)
{
    return "'" + path + "'";
}

uint64_t FolderBytes(const std::string& folder, const std::string& extension)
{
    uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == extension)
            bytes += entry.file_size();
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 3, sets = 20, mb = 50;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--sets") == 0 && i + 1 < argc)
            sets = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc)
            mb = std::max(1, std::atoi(argv[++i]));
        else
            check(false,
                  std::string("unknown argument ") + argv[i] + "; usage: [--runs N] [--sets N] [--mb N]");
    }
    RequireTools({"pigz", "cp"});
    const std::string source = AccountSetBackup(RUVIR_BENCH_DATA_DIR, uint64_t(mb) * 1'000'000);

    BenchInstance instance;
    TScratchDir scratch;
    TScratchDir programDir; // the program's Temp/
    SetAppDirOverride(QString::fromStdString(programDir.File("")));

    // The catalogue and the sets, each a restore of the same account-set backup.
    TLinkData link(sqlserver::createLocalConnection, [] { return QString(); });
    check(link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), QStringLiteral("bench")),
          "connect to master");
    Exec(link.AccListDB(),
         QStringLiteral("create database VEVOREraVudo\r\nuse VEVOREraVudo\r\n"
                        "create table AccList (KeyID int not null, DBName varchar(32) null, AccName "
                        "varchar(255) null,\r\n"
                        "  DelFlag tinyint not null default 0, ShareCount int not null default 0,\r\n"
                        "  LockFlag tinyint not null default 0, constraint PK_AccList primary key (KeyID))"));
    std::vector<std::string> files;
    std::printf("Restoring %d account sets of %d MB ...\n", sets, mb);
    for (int i = 1; i <= sets; ++i) {
        const QString code = QStringLiteral("B%1").arg(i, 2, 10, QLatin1Char('0'));
        check(link.RestoreDatabase(QString::fromStdString(source), AccSetDatabase(code)),
              "restore " + code.toStdString() + ": " + link.AccListDB().lastError());
        Exec(link.AccListDB(),
             QStringLiteral("use VEVOREraVudo\r\ninsert into AccList values (%1, N'%2', N'商贸公司%1', "
                            "0, 0, 0)")
                 .arg(i)
                 .arg(code));
        files.push_back(instance.config.dataDir() + "/" + AccSetDatabase(code).toStdString() + ".mdf");
    }
    check(link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("VEVOREraVudo"), QStringLiteral("bench")),
          "connect to the catalogue");
    std::string catFiles, baseline;
    for (const std::string& file : files)
        catFiles += " " + Quote(file);
    TimeCommand("cat" + catFiles + " >/dev/null"); // warm the page cache
    const std::string copies = scratch.File("copies");
    std::filesystem::create_directories(copies);
    for (const std::string& file : files) {
        const std::string copy = copies + "/" + std::filesystem::path(file).filename().string();
        // As durable as ours: the copy synced as the instance syncs its backup, the packed file synced
        // before the next set as ours is before its read-back.
        baseline += "cp " + Quote(file) + " " + Quote(copy) + " && sync " + Quote(copy) +
                    " && pigz -9 -z -p 2 -f " + Quote(copy) + " && sync " + Quote(copy + ".zz") + " && ";
    }
    baseline += "true";

    TBackupPlan plan;
    plan.Destination = QString::fromStdString(scratch.File("ours"));
    plan.Catalogue = false;
    plan.KeepDaily = plan.KeepWeekly = plan.KeepMonthly = 0;
    TTimes ours, base;
    uint64_t oursBytes = 0, baseBytes = 0;
    for (int run = 0; run < runs; ++run) {
        QDir(plan.Destination).removeRecursively();
        const double cpu = CpuSeconds(RUSAGE_SELF);
        const auto t0 = std::chrono::steady_clock::now();
        const TBackupRunResult result = TBackupRunner(link.AccListDB(), plan).Run();
        ours.Wall.push_back(secondsSince(t0));
        ours.Cpu.push_back(CpuSeconds(RUSAGE_SELF) - cpu);
        check(result.Ok() && result.Sets.size() == qsizetype(sets),
              "the run failed: " + result.Notice().toStdString());
        oursBytes = FolderBytes(plan.Destination.toStdString(), ".cwz");

        std::filesystem::remove_all(copies);
        std::filesystem::create_directories(copies);
        TimeBaseline(base, baseline);
        baseBytes = FolderBytes(copies, ".zz");
        std::printf("  run %d: ours %.2f s, pigz %.2f s\n", run + 1, ours.Wall.back(), base.Wall.back());
        std::fflush(stdout);
    }
    const double setBytes = double(std::filesystem::file_size(files.front()));
    std::printf("\n%d account sets of %.1f MB, %d runs\n", sets, setBytes / 1e6, runs);
    std::printf("  %-46s %7.2f s   CPU %6.2f s\n", "ours (backup, pack, verify, rename)", Median(ours.Wall),
                Median(ours.Cpu));
    std::printf("  %-46s %7.2f s   CPU %6.2f s\n", "cp + pigz -9 -z -p 2", Median(base.Wall),
                Median(base.Cpu));
    std::printf("  time ratio (median of the pairs' ratios): %.2f (aim: at most 1.10)\n",
                PairRatio(ours.Wall, base.Wall));
    std::printf("  size: .cwz %llu bytes, .zz %llu bytes, ratio %.4f\n", (unsigned long long)oursBytes,
                (unsigned long long)baseBytes, double(oursBytes) / double(baseBytes));
    return 0;
}

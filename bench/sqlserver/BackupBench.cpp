// backup database and restore database of a 200 MB database against copying the same file with cp,
// with the process's peak memory before and after, which must not grow with the database.
#include "BenchInstance.h"

#include "sqlserver/instance/Instance.h"

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr int kRows = 3200; // of 64 KiB each: a little over 200 MB

long peakRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double timeCommand(const std::string& cmd)
{
    const auto t0 = std::chrono::steady_clock::now();
    check(std::system(cmd.c_str()) == 0, cmd);
    return secondsSince(t0);
}

} // namespace

int main()
{
    BenchInstance inst;
    auto c = inst.connect();
    check(c->execute("create database Big use Big create table T (K int not null primary key, B image)"),
          c->lastError());
    c->close();
    const std::string mdf = inst.config.dataDir() + "/Big.mdf";
    {
        std::string error;
        sqlite3* db = sqlserver::openDatabaseFile(mdf, false, error);
        check(db != nullptr, error);
        check(sqlserver::execSql(db,
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                     std::to_string(kRows) +
                                     ") INSERT INTO T SELECT i, randomblob(65536) FROM n",
                                 error),
              error);
        sqlite3_close(db);
    }
    const auto size = std::filesystem::file_size(mdf);
    const long rssBefore = peakRssKiB();
    c = inst.connect();
    const std::string bak = inst.root + "/big.mdk";
    const std::string copy = inst.root + "/big.copy";

    // Each figure is the best of three runs; cp goes first, so that all read a warm page cache. The
    // engine makes its copy durable before it counts as done, so cp is measured alone and followed
    // by sync of the copy.
    double cp = 1e9, cpSync = 1e9, backup = 1e9, restore = 1e9;
    for (int run = 0; run < 3; ++run) {
        cp = std::min(cp, timeCommand("cp '" + mdf + "' '" + copy + "'"));
        cpSync = std::min(cpSync, timeCommand("cp '" + mdf + "' '" + copy + "' && sync '" + copy + "'"));
        auto t0 = std::chrono::steady_clock::now();
        check(c->execute("backup database Big to disk = '" + bak + "'"), c->lastError());
        backup = std::min(backup, secondsSince(t0));
        t0 = std::chrono::steady_clock::now();
        check(c->execute("restore database Big from disk = '" + bak + "' with replace"), c->lastError());
        restore = std::min(restore, secondsSince(t0));
    }
    const long rssAfter = peakRssKiB();

    std::printf("backup and restore of a %.0f MB database\n", static_cast<double>(size) / 1e6);
    std::printf("  cp:                %8.1f ms\n", cp * 1000);
    std::printf("  cp and sync:       %8.1f ms\n", cpSync * 1000);
    std::printf("  backup database:   %8.1f ms   ratio to cp: %.2f   to cp and sync: %.2f\n", backup * 1000,
                backup / cp, backup / cpSync);
    std::printf("  restore database:  %8.1f ms   ratio to cp: %.2f   to cp and sync: %.2f\n", restore * 1000,
                restore / cp, restore / cpSync);
    std::printf("  peak memory before: %ld KiB, after: %ld KiB\n", rssBefore, rssAfter);
    return 0;
}

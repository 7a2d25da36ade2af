// The login log window (TSrvClientLogForm, offscreen) on a log of 1,000 rows against one of 1,000,000:
// the time from its construction until it is shown with its first page, the resident memory it adds, the
// time and memory of scrolling ten pages further, the time of a change of its end date to a year before
// the newest login, and the memory still held after it is closed and deleted. Each log is a catalogue of
// its own restored from the shipped backup, filled as a log looks after some years, with the indexes the
// service makes; runs alternate the two after a warm-up of each, and the figures are medians.
// --whole also reads every row the window would have held had it loaded the whole log at once, for scale.
#include "ServiceBench.h"

#include "client/LoginLog.h"
#include "client/ui/SrvBaseLog.h"
#include "database/RecordsetModel.h"
#include "database/ui/DBGrid.h"

#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QDateEdit>
#include <QEventLoop>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

constexpr int SmallRows = 1000;
constexpr int ScrollPages = 10;
constexpr double AimRatio = 1.5;

// Bytes the heap has handed out and not taken back, in MB: what the window holds, whether or not the
// allocator got it from the system anew.
double HeapMB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024 * 1024);
}

double RssMB()
{
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

void ProcessEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct TLog
{
    TLog(const BenchInstance& instance, const QString& name, int rows)
        : Link(sqlserver::createLocalConnection, [] { return QString(); }), Rows(rows)
    {
        check(Link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), BenchPassword),
              "connect to master");
        RestoreCatalogue(Link, instance, name);
        check(Link.ConnectAccListDB(QStringLiteral("."), name, BenchPassword),
              "connect to " + name.toStdString());
        sqlserver::Connection& db = Link.AccListDB();
        FillSeconds = FillLoginLog(db, rows);
        const auto t0 = Clock::now();
        check(db.execute(TLoginLog::IndexScript.toStdString()), "the log's indexes: " + db.lastError());
        IndexSeconds = secondsSince(t0);
        AddOpenRows(db, 5);
        sqlserver::Recordset newest;
        check(
            db.openQuery("select max(LoginTime), max(KeyID), min(LoginTime) from T_ClientLog where Closed=1",
                         newest),
            db.lastError());
        Oldest = QDate::fromString(QString::fromStdString(newest.field(size_t(2)).toString()).left(10),
                                   QStringLiteral("yyyy-MM-dd"));
        Newest = QDate::fromString(QString::fromStdString(newest.field(size_t(0)).toString()).left(10),
                                   QStringLiteral("yyyy-MM-dd"));
        NewestKey = newest.field(size_t(1)).toInt();
        check(Newest.isValid() && Oldest.isValid(), "the dates of the newest and the oldest login");
    }

    TLinkData Link;
    int Rows;
    double FillSeconds = 0;
    double IndexSeconds = 0;
    QDate Newest;
    QDate Oldest;
    long long NewestKey = 0;
    std::vector<double> OpenMs, OpenMB, OpenRssMB, ScrollMs, ScrollMB, ReloadMs, ReloadOldMs, RetainedMB,
        RetainedRssMB;
    // The first open of each log, which also finds what the process had not set up before.
    double FirstOpenRssMB = 0;
    double FirstRetainedRssMB = 0;
};

void OpenOnce(TLog& log, bool record)
{
    ProcessEvents();
    const double rss0 = RssMB();
    const double heap0 = HeapMB();
    const auto t0 = Clock::now();
    auto* form = new TSrvClientLogForm(log.Link);
    form->show();
    ProcessEvents();
    const double openMs = secondsSince(t0) * 1000;
    const double rss1 = RssMB();
    const double heap1 = HeapMB();
    TRecordsetModel* model = form->DBGridClientLog->Model();
    check(model->rowCount() == TLoginLog::PageRows, "the window shows its first page");
    check(model->Text(0, QStringLiteral("KeyID")).toLongLong() == log.NewestKey,
          "the first row is the newest closed login");

    // Scrolled to the end again and again, the grid asks for a page each time.
    const int wanted = (ScrollPages + 1) * TLoginLog::PageRows;
    const auto t1 = Clock::now();
    for (int i = 0; i < 10 * ScrollPages && model->rowCount() < wanted; ++i) {
        form->DBGridClientLog->scrollToBottom();
        ProcessEvents();
    }
    const double scrollMs = secondsSince(t1) * 1000;
    check(model->rowCount() == std::min(wanted, int(log.Rows * 0.7)),
          "the grid reads ten more pages as it is scrolled");
    const double heap2 = HeapMB();

    const QDate endDate = log.Newest.addYears(-1);
    const auto t2 = Clock::now();
    form->dtpEndDate->setDate(endDate);
    ProcessEvents();
    const double reloadMs = secondsSince(t2) * 1000;
    // A grid scrolled to its end before reads the page after the first at once.
    check(model->rowCount() >= TLoginLog::PageRows &&
              model->Text(0, QStringLiteral("LoginTime")) < TLoginLog::DateBound(endDate),
          "the window shows the first page up to the new end date");

    // Nearly all of the log is newer than this end date.
    const QDate oldEndDate = log.Oldest.addMonths(1);
    const auto t3 = Clock::now();
    form->dtpEndDate->setDate(oldEndDate);
    ProcessEvents();
    const double reloadOldMs = secondsSince(t3) * 1000;
    check(model->rowCount() > 0 &&
              model->Text(0, QStringLiteral("LoginTime")) < TLoginLog::DateBound(oldEndDate),
          "the window shows the logins up to the early end date");

    form->close();
    delete form;
    ProcessEvents();
    const double rss3 = RssMB();
    const double heap3 = HeapMB();
    if (!record) {
        log.FirstOpenRssMB = rss1 - rss0;
        log.FirstRetainedRssMB = rss3 - rss0;
        return;
    }
    log.OpenMs.push_back(openMs);
    log.OpenMB.push_back(heap1 - heap0);
    log.OpenRssMB.push_back(rss1 - rss0);
    log.ScrollMs.push_back(scrollMs);
    log.ScrollMB.push_back(heap2 - heap0);
    log.ReloadMs.push_back(reloadMs);
    log.ReloadOldMs.push_back(reloadOldMs);
    log.RetainedMB.push_back(heap3 - heap0);
    log.RetainedRssMB.push_back(rss3 - rss0);
}

// What the window would have held had it read the whole log at once: every closed row up to today.
void ReadWhole(TLog& log)
{
    const double rss0 = RssMB();
    const auto t0 = Clock::now();
    {
        sqlserver::Recordset rows;
        check(log.Link.AccListDB().openQuery("select * from T_ClientLog where Closed=1 and LoginTime<'" +
                                                 TLoginLog::DateBound(QDate::currentDate()).toStdString() +
                                                 "' order by KeyID DESC",
                                             rows),
              "read the whole log");
        std::printf(
            "  for scale, every closed row of the %d-row log read at once: %zu rows, %.0f ms, +%.1f MB\n",
            log.Rows, rows.rows.size(), secondsSince(t0) * 1000, RssMB() - rss0);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    int bigRows = 1000000;
    int runs = 7;
    bool whole = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc)
            bigRows = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--whole") == 0)
            whole = true;
    }
    // The offscreen platform says at each window that it cannot pass size hints on; nothing else is dropped.
    static const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (!text.contains(QLatin1String("propagateSizeHints")))
                previous(type, context, text);
        });
    QApplication app(argc, argv);
    TBenchDialogs dialogs;
    TScopedDialogs installed(&dialogs);
    BenchInstance instance;

    TLog small(instance, QStringLiteral("LogSmall"), SmallRows);
    TLog big(instance, QStringLiteral("LogBig"), bigRows);
    OpenOnce(small, false);
    OpenOnce(big, false);
    for (int run = 0; run < runs; ++run) {
        OpenOnce(small, true);
        OpenOnce(big, true);
    }

    std::printf("login log window (TSrvClientLogForm, offscreen), %d rows against %d; medians of %d runs\n",
                SmallRows, bigRows, runs);
    std::printf("  the %d-row log filled in %.1f s, its indexes made in %.2f s\n", bigRows, big.FillSeconds,
                big.IndexSeconds);
    std::printf("  %-50s %10s %10s %8s\n", "", "1,000 rows", "big log", "big/small");
    const auto line = [](const char* what, const std::vector<double>& s, const std::vector<double>& b) {
        // A ratio of two figures near nothing says nothing.
        const double ratio = Median(s) > 0.01 ? Median(b) / Median(s) : Median(b) > 0.01 ? 99 : 1;
        std::printf("  %-50s %10.3f %10.3f ", what, Median(s), Median(b));
        if (Median(s) > 0.01)
            std::printf("%8.2f\n", ratio);
        else
            std::printf("%8s\n", "-");
        return ratio;
    };
    const double openRatio = line("open, first page shown (ms)", small.OpenMs, big.OpenMs);
    const double memoryRatio = line("heap added by the open window (MB)", small.OpenMB, big.OpenMB);
    line("resident memory added by the open window (MB)", small.OpenRssMB, big.OpenRssMB);
    std::printf(
        "  scrolled on, the window reads ten pages more (the 1,000-row log: its %d closed rows in all)\n",
        int(SmallRows * 0.7));
    line("scroll ten pages further (ms)", small.ScrollMs, big.ScrollMs);
    line("heap added once scrolled (MB)", small.ScrollMB, big.ScrollMB);
    line("end date set a year before the newest login (ms)", small.ReloadMs, big.ReloadMs);
    line("end date set a month after the oldest shown (ms)", small.ReloadOldMs, big.ReloadOldMs);
    line("heap still held after closing (MB)", small.RetainedMB, big.RetainedMB);
    line("resident memory still held after closing (MB)", small.RetainedRssMB, big.RetainedRssMB);
    std::printf("  most heap still held after closing, of all runs: %.3f MB (1,000 rows), %.3f MB (big)\n",
                Max(small.RetainedMB), Max(big.RetainedMB));
    std::printf(
        "  first open in the process (warm-up, not in the medians): resident memory +%.1f MB (1,000 rows), "
        "+%.1f MB (big, after it); still held after closing %.1f MB, %.1f MB\n",
        small.FirstOpenRssMB, big.FirstOpenRssMB, small.FirstRetainedRssMB, big.FirstRetainedRssMB);
    const bool met = openRatio <= AimRatio && memoryRatio <= AimRatio;
    std::printf("  aim, opening time and memory with the big log within %.1fx of the small one's: %s\n",
                AimRatio, met ? "met" : "not met");
    if (whole)
        ReadWhole(big);
    if (dialogs.Shown > 0)
        std::printf("  (%d message(s) shown during the run)\n", dialogs.Shown);
    return 0;
}

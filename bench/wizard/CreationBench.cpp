// Making an account set as the wizard does (TNewAccSetCreation: the restore of the empty set, then the
// filling on a thread of its own under a Qt event loop, then the registration), from scratch and as a
// copy of a set with 10,000 goods and 2,000 customers, against restoring the empty set alone under a new
// name with the same script (the floor of the work: every creation starts with it). Runs alternate the
// three; each ratio is the median of the runs' ratios, so that other work on the machine weighs on both
// sides alike. Aim: under one second from scratch.
//   bench_wizard_create [--runs N] [--steps]     (--steps: the time of each step of each creation)
#include "BenchInstance.h"

#include "accounts/AccSetCode.h"
#include "common/AppPaths.h"
#include "common/HeadlessDialogs.h"
#include "database/DBFun.h"
#include "database/LinkData.h"
#include "database/SqlText.h"
#include "sqlserver/Connection.h"
#include "wizard/AccSetCreator.h"
#include "wizard/NewAccSetCreation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int Goods = 10000;
constexpr int Customers = 2000;
const QString SourceCode = QStringLiteral("BIG");

// Dialogs that never wait: the success message is counted, anything else printed and the run failed.
class TBenchDialogs : public THeadlessDialogs
{
public:
    int MsgInfo(const QString& text, const QString& caption) override
    {
        if (text == QStringLiteral("数据库创建成功！")) {
            ShowWaiting(QString(), QString());
            ++Successes;
            return mrOk;
        }
        return THeadlessDialogs::MsgInfo(text, caption);
    }
    void ShowWaiting(const QString& first, const QString&) override
    {
        if (!Steps)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!FStep.isEmpty())
            std::printf("    %-40s %.3f s\n", qPrintable(FStep),
                        std::chrono::duration<double>(now - FStart).count());
        FStep = first;
        FStart = now;
    }

    int Successes = 0;
    bool Steps = false; // print the time of each step

protected:
    void Notice(const QString& caption, const QString& text) override
    {
        std::fprintf(stderr, "[dialog] %s: %s\n", qPrintable(caption), qPrintable(text));
        check(false, "an unexpected message");
    }

private:
    QString FStep;
    std::chrono::steady_clock::time_point FStart;
};

// The shipped backups are copied beside the instance, where its backup and restore may read.
QString ShippedDir;
QString Shipped(const char* name)
{
    return ShippedDir + QString::fromLatin1(name) + QStringLiteral(".mdk");
}

void Exec(sqlserver::Connection& db, const QString& sql)
{
    check(db.execute(sql.toStdString()), db.lastError());
}

// The sample set with 10,000 goods and 2,000 customers more, as the source of the copies.
void MakeSource(TLinkData& link)
{
    check(link.RestoreDatabase(Shipped("RUVIR_Sample"), AccSetDatabase(SourceCode)),
          "restore the source set");
    // The restore leaves the catalogue connection on master.
    check(link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("VEVOREraVudo"), QStringLiteral("bench")),
          "connect to the catalogue");
    sqlserver::Connection& db = link.UserDB();
    check(db.beginTrans(), db.lastError());
    for (int first = 1; first <= Goods; first += 500) {
        QString sql =
            QStringLiteral("insert into T_Goods (KeyID, Code, Name, Spec, Unit, GoodsTypeID, SubGpID, "
                           "TaxRate, InPrice, SalePrice, GdInitPrc) values ");
        for (int i = first; i < first + 500 && i <= Goods; ++i)
            sql += QStringLiteral("%1(%2, 'G%3', N'商品%3', N'%4号', N'个', 1, 5, 17, %5, %6, %5)")
                       .arg(i == first ? QString() : QStringLiteral(","))
                       .arg(1000 + i)
                       .arg(i, 6, 10, QLatin1Char('0'))
                       .arg(i % 40)
                       .arg(10 + i % 90)
                       .arg(15 + i % 90);
        Exec(db, sql);
    }
    for (int first = 1; first <= Customers; first += 500) {
        QString sql =
            QStringLiteral("insert into T_Trader (KeyID, Code, Name, ShortName, TradKind, Linkman, Tel, "
                           "Address, TradBala, PreBala) values ");
        for (int i = first; i < first + 500 && i <= Customers; ++i)
            sql += QStringLiteral("%1(%2, 'C%3', N'客户%3有限公司', N'客户%3', 1, N'联系人', '010-%3', "
                                  "N'北京市某区某路%3号', %4, 0)")
                       .arg(i == first ? QString() : QStringLiteral(","))
                       .arg(1000 + i)
                       .arg(i, 5, 10, QLatin1Char('0'))
                       .arg(i % 7 * 100);
        Exec(db, sql);
    }
    check(db.commitTrans(), db.lastError());
    db.close();
    check(ExecuteSQL(link.AccListDB(),
                     QStringLiteral("insert into AccList(KeyID, DBName, AccName, DelFlag, "
                                    "ShareCount, LockFlag) values (2, 'BIG', N'大账套', 0, 0, 0)")),
          "register the source");
}

TNewAccSetParams Answers(const QString& code, bool copy)
{
    TNewAccSetParams p;
    p.Code = code;
    p.AccName = QStringLiteral("测试账套");
    p.Password = p.Password2 = QStringLiteral("admin");
    p.CorpName = QStringLiteral("华盛商贸有限公司");
    p.StartYear = 2014;
    p.StartMonth = 1;
    p.CopyBaseData = copy;
    p.CopyFrom = copy ? SourceCode : QString();
    return p;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Drop(TLinkData& link, const QString& database)
{
    link.UserDB().close();
    check(ExecuteSQL(link.AccListDB(), QStringLiteral("use master\r\ndrop database ") +
                                           BracketName(database) + QStringLiteral("\r\nuse VEVOREraVudo")),
          "drop " + database.toStdString() + ": " + LastError(link.AccListDB()).toStdString());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 7;
    bool steps = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--steps") == 0)
            steps = true;

    BenchInstance instance;
    const QString root = QString::fromStdString(instance.root);
    ShippedDir = root + QStringLiteral("/shipped/");
    const QString programDir = root + QStringLiteral("/program/");
    check(QDir().mkpath(ShippedDir) && QDir().mkpath(programDir), "make the folders");
    for (const char* name : {"VEVOREraVudo", "RUVIRPack", "RUVIR_Sample", "RUVIRTemp"})
        check(QFile::copy(QStringLiteral(RUVIR_BIN_DIR "/") + QString::fromLatin1(name) +
                              QStringLiteral(".mdk"),
                          Shipped(name)),
              std::string("copy ") + name);
    SetAppDirOverride(programDir);
    check(QFile::copy(Shipped("RUVIRTemp"), programDir + QStringLiteral("RUVIRTemp.mdk")),
          "copy the empty set");
    TBenchDialogs dialogs;
    dialogs.Steps = steps;
    TScopedDialogs installed(&dialogs);
    TLinkData link(sqlserver::createLocalConnection, [] { return QString(); });
    check(link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), QStringLiteral("bench")),
          "connect");
    for (const char* name : {"VEVOREraVudo", "RUVIRPack"})
        check(link.RestoreDatabase(Shipped(name), QString::fromLatin1(name)), name);
    check(link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("VEVOREraVudo"), QStringLiteral("bench")),
          "connect to the catalogue");
    MakeSource(link);
    std::printf(
        "Creating an account set (TNewAccSetCreation) against restoring the empty set alone, %d runs;\n"
        "the copies take the base data of a set with %d goods and %d customers.\n",
        runs, Goods, Customers);

    std::vector<double> floor, scratch, copy, scratchRatio, copyRatio;
    const QString dataPath = link.GetDataPath();
    for (int run = 0; run <= runs; ++run) { // run 0 warms the caches and is not counted
        // The floor: the creation's own restore script on a connection of its own, nothing else.
        const QString floorCode = QStringLiteral("F%1").arg(run);
        const TNewAccSetPaths paths = NewAccSetPaths(floorCode, dataPath, GetAppSubDir(QString()));
        auto t0 = std::chrono::steady_clock::now();
        {
            QString error;
            auto db = link.OpenConnection(QStringLiteral("master"), error);
            check(db && ExecuteSQL(*db, CreateAccSetScript(paths), 0), "restore the empty set");
        }
        const double f = secondsSince(t0);

        t0 = std::chrono::steady_clock::now();
        check(TNewAccSetCreation(link).Create(Answers(QStringLiteral("S%1").arg(run), false)),
              "create from scratch");
        const double s = secondsSince(t0);

        t0 = std::chrono::steady_clock::now();
        check(TNewAccSetCreation(link).Create(Answers(QStringLiteral("C%1").arg(run), true)),
              "create as a copy");
        const double c = secondsSince(t0);

        for (const QString& code :
             {floorCode, QStringLiteral("S%1").arg(run), QStringLiteral("C%1").arg(run)})
            Drop(link, AccSetDatabase(code));
        check(ExecuteSQL(link.AccListDB(), QStringLiteral("delete from AccList where KeyID > 2")),
              "unregister");
        if (run == 0)
            continue;
        floor.push_back(f);
        scratch.push_back(s);
        copy.push_back(c);
        scratchRatio.push_back(s / f);
        copyRatio.push_back(c / f);
        std::printf("  run %d: restore %.3f s, from scratch %.3f s, copy %.3f s\n", run, f, s, c);
    }
    std::printf("median: restoring the empty set %.3f s\n", Median(floor));
    std::printf("median: creating from scratch   %.3f s, ratio to the restore %.2f\n", Median(scratch),
                Median(scratchRatio));
    std::printf("median: creating as a copy      %.3f s, ratio to the restore %.2f\n", Median(copy),
                Median(copyRatio));
    std::printf("aim (from scratch under 1 s): %s\n", Median(scratch) < 1.0 ? "met" : "not met");
    SetAppDirOverride(QString());
    return dialogs.Successes == 2 * (runs + 1) ? 0 : 1;
}

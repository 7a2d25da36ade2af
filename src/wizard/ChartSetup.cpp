#include "ChartSetup.h"

#include "AccSetOptions.h"
#include "ScriptLibrary.h"
#include "database/AppOptions.h"
#include "database/DBFun.h"

// Each step runs in one transaction: it is done whole or not at all, and written to disk once.

bool CreateSubjects(sqlserver::Connection& db, QString& error)
{
    const QString subjects =
        LibrarySection(QStringLiteral("--SubjectA"), QStringLiteral("--SubjectB"),
                       {
                           {QStringLiteral("Lev2"), QString::number(SubjectLevelLengths[1])},
                           {QStringLiteral("Lev3"), QString::number(SubjectLevelLengths[2])},
                           {QStringLiteral("SubKind"), QString::number(NewSetChartKind)},
                       });
    // Cumulative lengths: level n's code is as long as levels 1 to n together.
    QString lengths;
    int total = SubjectLevelLengths[0];
    for (int level = 1; level < 6; ++level) {
        total += SubjectLevelLengths[level];
        lengths += u',' + QString::number(total);
    }
    return RunInOneTransaction(
        db,
        {subjects,
         QStringLiteral(" insert into CW_SubLen(KeyID,SubLen1,SubLen2,SubLen3,SubLen4,SubLen5,SubLen6)"
                        " values(1,%1")
                 .arg(SubjectLevelLengths[0]) +
             lengths + u')'},
        error);
}

bool CreateStockCategories(sqlserver::Connection& db, QString& error)
{
    return RunInOneTransaction(
        db, {LibrarySection(QStringLiteral("--GdSubGp2006_A"), QStringLiteral("--GdSubGp2006_B"))}, error);
}

bool CreateVoucherWords(sqlserver::Connection& db, QString& error)
{
    return RunInOneTransaction(
        db, {QStringLiteral(" insert into CW_VouWord(KeyID,Code,Name,Closed)  values(1,'0001','记',0)")},
        error);
}

bool CreateReports(sqlserver::Connection& db, QString& error)
{
    const bool chart2006 =
        CountSQL(db, QStringLiteral("select count(*) from CW_Subject where Code like '6%'")) >= 1;
    const QString section = chart2006
                                ? LibrarySection(QStringLiteral("--ReportC"), QStringLiteral("--ReportD"))
                                : LibrarySection(QStringLiteral("--ReportE"), QStringLiteral("--ReportF"));
    return RunInOneTransaction(db, {section}, error);
}

bool CopyChart(sqlserver::Connection& db, const QString& sourceDatabase, QString& error)
{
    const QString script = LibrarySection(QStringLiteral("--SubjectC"), QStringLiteral("--SubjectD"),
                                          {{QStringLiteral("DBName"), sourceDatabase}});
    return RunInOneTransaction(db, StatementGroups(script), error);
}

bool SetTradIsFZHS(TAppOptions& options, sqlserver::Connection& db, QString& error)
{
    const int traders =
        CountSQL(db, QStringLiteral(" select count(*) from CW_Subject "
                                    " where HoldSub in (1131,1151,2121,2131) and BoTrader=1 "));
    if (!options.WriteIntOption(QStringLiteral("TradIsFZHS"), traders >= 1 ? 1 : 0)) {
        error = LastError(db);
        return false;
    }
    return options.SaveOptions(error);
}

#include "ChartSetup.h"

#include "AccSetOptions.h"
#include "ScriptLibrary.h"
#include "database/AppOptions.h"
#include "database/DBFun.h"

namespace {

bool Execute(sqlserver::Connection& db, const QString& sql, QString& error)
{
    if (ExecuteSQL(db, sql))
        return true;
    error = LastError(db);
    return false;
}

} // namespace

bool CreateSubjects(sqlserver::Connection& db, QString& error)
{
    const QString subjects =
        LibrarySection(QStringLiteral("--SubjectA"), QStringLiteral("--SubjectB"),
                       {
                           {QStringLiteral("Lev2"), QString::number(SubjectLevelLengths[1])},
                           {QStringLiteral("Lev3"), QString::number(SubjectLevelLengths[2])},
                           {QStringLiteral("SubKind"), QString::number(NewSetChartKind)},
                       });
    if (!Execute(db, subjects, error))
        return false;
    // Cumulative lengths: level n's code is as long as levels 1 to n together.
    QString lengths;
    int total = SubjectLevelLengths[0];
    for (int level = 1; level < 6; ++level) {
        total += SubjectLevelLengths[level];
        lengths += u',' + QString::number(total);
    }
    return Execute(
        db,
        QStringLiteral(" insert into CW_SubLen(KeyID,SubLen1,SubLen2,SubLen3,SubLen4,SubLen5,SubLen6)"
                       " values(1,%1")
                .arg(SubjectLevelLengths[0]) +
            lengths + u')',
        error);
}

bool CreateStockCategories(sqlserver::Connection& db, QString& error)
{
    return Execute(db, LibrarySection(QStringLiteral("--GdSubGp2006_A"), QStringLiteral("--GdSubGp2006_B")),
                   error);
}

bool CreateVoucherWords(sqlserver::Connection& db, QString& error)
{
    return Execute(db,
                   QStringLiteral(" insert into CW_VouWord(KeyID,Code,Name,Closed)  values(1,'0001','记',0)"),
                   error);
}

bool CreateReports(sqlserver::Connection& db, QString& error)
{
    const bool chart2006 =
        CountSQL(db, QStringLiteral("select count(*) from CW_Subject where Code like '6%'")) >= 1;
    const QString section = chart2006
                                ? LibrarySection(QStringLiteral("--ReportC"), QStringLiteral("--ReportD"))
                                : LibrarySection(QStringLiteral("--ReportE"), QStringLiteral("--ReportF"));
    return Execute(db, section, error);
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

#include "AccSetOptions.h"

#include "NewAccSetParams.h"
#include "database/AppOptions.h"
#include "database/DBFun.h"
#include "database/SqlText.h"
#include "sqlserver/Connection.h"

#include <QDate>
#include <QList>
#include <QPair>

QString StartDateText(int year, int month)
{
    return QDate(year, month, 1).toString(QStringLiteral("yyyyMMdd"));
}

bool WriteAccSetOptions(TAppOptions& options, sqlserver::Connection& db, const TNewAccSetParams& params,
                        QString& error)
{
    const QString year = QString::number(params.StartYear);
    const QString month = QString::number(params.StartMonth);
    QList<QPair<QString, QString>> values = {
        {QStringLiteral("GeneralTaxpayer"),
         params.GeneralTaxpayer ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("YWCWBind"), QStringLiteral("0")},
        {QStringLiteral("TradIsFZHS"), QStringLiteral("0")},
        {QStringLiteral("AccSetName"), params.AccName},
        {QStringLiteral("StartYear"), year},
        {QStringLiteral("StartMonth"), month},
        {QStringLiteral("CWWorkYear"), year},
        {QStringLiteral("CWWorkMonth"), month},
        {QStringLiteral("YWWorkYear"), year},
        {QStringLiteral("YWWorkMonth"), month},
        {QStringLiteral("YWTaxRate"), params.TaxRate},
        {QStringLiteral("CWCalendarKind"), QStringLiteral("0")},
        {QStringLiteral("CWClearPLKind"), QStringLiteral("0")},
        {QStringLiteral("CWVouAudiKind"), QStringLiteral("0")},
    };
    for (int level = 0; level < 6; ++level)
        values.append(
            {QStringLiteral("SubGrade%1").arg(level + 1), QString::number(SubjectLevelLengths[level])});
    values += {
        {QStringLiteral("CorpName"), params.CorpName},
        {QStringLiteral("CorpLegalRep"), params.LegalRep},
        {QStringLiteral("CorpBankAccNo"), params.BankAccNo},
        {QStringLiteral("OrganizationNo"), params.OrganizationNo},
        {QStringLiteral("CorpTaxNo"), params.TaxNo},
        {QStringLiteral("CorpLinkman"), params.Linkman},
        {QStringLiteral("CorpTel"), params.Tel},
        {QStringLiteral("CorpFax"), params.Fax},
        {QStringLiteral("CorpZip"), params.Zip},
        {QStringLiteral("CorpAddress"), params.Address},
        {QStringLiteral("CorpEMail"), params.EMail},
        {QStringLiteral("CorpURL"), params.URL},
    };
    // All in one transaction: written whole or not at all, and to disk once.
    if (!db.beginTrans()) {
        error = LastError(db);
        return false;
    }
    bool ok = true;
    for (const auto& [name, value] : values)
        if (!options.WriteOption(name, value)) {
            error = QStringLiteral("选项 %1：").arg(name) + LastError(db);
            ok = false;
            break;
        }
    ok = ok && options.SaveOptions(error);
    if (ok && !ExecuteSQL(db, QStringLiteral("insert into T_Params(KeyID,StartDate) values(1,") +
                                  QuotedStr(StartDateText(params.StartYear, params.StartMonth)) +
                                  QStringLiteral(")"))) {
        error = LastError(db);
        ok = false;
    }
    if (ok && !db.commitTrans()) {
        error = LastError(db);
        ok = false;
    }
    if (!ok) {
        if (db.transactionLevel() > 0)
            db.rollbackTrans();
        // What the store read or inserted is gone with the transaction.
        options.CloseOptions();
    }
    return ok;
}

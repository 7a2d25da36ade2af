#pragma once

#include <QString>

// What a new account set is made from: the answers of the wizard (or of the command line).
struct TNewAccSetParams
{
    QString Code;      // the account-set code; its database is "RUVIR_" + Code
    QString AccName;   // the set's name
    QString Password;  // the administrator's password
    QString Password2; // its confirmation
    bool GeneralTaxpayer = true;
    QString TaxRate = QStringLiteral("17"); // the VAT rate as typed

    QString CorpName;
    QString LegalRep;
    QString TaxNo;
    QString Linkman;
    QString Tel;
    QString Fax;
    QString Zip;
    QString Address;
    QString EMail;
    QString URL;
    QString OrganizationNo;
    QString BankAccNo;

    int StartYear = 2000;
    int StartMonth = 1;

    bool CopyBaseData = false; // take the base data of an existing set
    QString CopyFrom;          // that set's code; empty when none is chosen
};

// The fields whose answers are checked, for putting the focus where a check failed.
enum class TWizardField
{
    None,
    DBName,
    AccName,
    Password,
    Password2,
    TaxRate,
    CorpName,
    LegalRep,
    TaxNo,
    Linkman,
    Tel,
    Fax,
    Zip,
    Address,
    EMail,
    URL,
    OrganizationNo,
    BankAccNo,
    AccList,
};

// The longest text each field takes; 0 for no limit.
int FieldLimit(TWizardField field);
// The field's label as the wizard shows it, without the colon.
QString FieldLabel(TWizardField field);

// The VAT rate typed in the wizard and the first rate each taxpayer kind proposes.
constexpr int GeneralTaxRate = 17;
constexpr int LittleTaxRate = 6;

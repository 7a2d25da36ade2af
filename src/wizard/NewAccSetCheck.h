#pragma once

#include "NewAccSetParams.h"

#include <QString>

namespace sqlserver {
class Connection;
}

// Why an answer is refused, and the field to put right; an empty message means accepted.
struct TCheckResult
{
    QString Message;
    TWizardField Focus = TWizardField::None;

    bool Ok() const { return Message.isEmpty(); }
};

// The checks made when a wizard step is left forwards, on the catalogue connection.
class TNewAccSetCheck
{
public:
    explicit TNewAccSetCheck(sqlserver::Connection& catalogue);

    // Step 2: the code (a name for a database and its files, not yet used by a set or a database), the
    // name, the passwords and the VAT rate. replaceable names a database that may be in the way because
    // this creation made it before and failed part-way.
    TCheckResult CheckAccSetParams(const TNewAccSetParams& params, const QString& replaceable = {});
    // Step 3: the company's particulars.
    TCheckResult CheckCorpInfo(const TNewAccSetParams& params);
    // The start year and month (the wizard's spin boxes keep them in range; the command line does not).
    static TCheckResult CheckStart(int year, int month);

    // The VAT rate as a number, when the text reads as one in the machine's number format.
    static bool ReadTaxRate(const QString& text, double& rate);

private:
    sqlserver::Connection& FCatalogue;
};

constexpr int MinStartYear = 2000;
constexpr int MaxStartYear = 2200;

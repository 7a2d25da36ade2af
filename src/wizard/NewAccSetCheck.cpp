#include "NewAccSetCheck.h"

#include "accounts/AccCatalogue.h"
#include "accounts/AccSetCode.h"
#include "common/GbkCodec.h"
#include "database/DBFun.h"
#include "database/SqlText.h"

#include <QLocale>

#include <cmath>

namespace {

// The widths of the columns the answers go into, in GBK bytes: T_Operator.Password and
// T_Options.TxtValue.
constexpr int PasswordBytes = 64;
constexpr int OptionBytes = 1024;

TCheckResult Refuse(const QString& message, TWizardField focus)
{
    return {message, focus};
}

// A text longer than its field takes (the wizard's edits never let one through; a script may).
TCheckResult CheckLength(TWizardField field, const QString& text)
{
    const int limit = FieldLimit(field);
    if (limit > 0 && text.size() > limit)
        return Refuse(QStringLiteral("“%1”不能超过%2个字符，请重新输入。")
                          .arg(FieldLabel(field), QString::number(limit)),
                      field);
    if (Gbk::ByteLength(text) > OptionBytes)
        return Refuse(
            QStringLiteral("“%1”太长：最多可以使用%2个字母或数字，或%3个汉字，请重新输入。")
                .arg(FieldLabel(field), QString::number(OptionBytes), QString::number(OptionBytes / 2)),
            field);
    return {};
}

} // namespace

TNewAccSetCheck::TNewAccSetCheck(sqlserver::Connection& catalogue) : FCatalogue(catalogue) {}

bool TNewAccSetCheck::ReadTaxRate(const QString& text, double& rate)
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    rate = locale.toDouble(text, &ok);
    return ok && std::isfinite(rate);
}

TCheckResult TNewAccSetCheck::CheckAccSetParams(const TNewAccSetParams& params, const QString& replaceable)
{
    const QString codeError = AccSetCodeError(params.Code);
    if (!codeError.isEmpty())
        return Refuse(codeError, TWizardField::DBName);
    // Every catalogue row counts, those in the recycle bin too: their codes stay taken.
    if (TAccCatalogue(FCatalogue).CountByCode(params.Code) > 0)
        return Refuse(QStringLiteral("该\"账套代号\"已被其他账套使用，请选用别的账套代号。"),
                      TWizardField::DBName);
    const QString database = AccSetDatabase(params.Code);
    if (database.compare(replaceable, Qt::CaseInsensitive) != 0 &&
        CountSQL(FCatalogue, QStringLiteral("select count(*) from master.dbo.sysdatabases where Name=") +
                                 QuotedStr(database)) > 0)
        return Refuse(
            QStringLiteral("用\"账套代号\"将要创建的数据库在数据库系统中已经存在，请选用别的账套代号。"),
            TWizardField::DBName);
    if (params.AccName.isEmpty())
        return Refuse(QStringLiteral("账套名称不可以为空。"), TWizardField::AccName);
    if (const TCheckResult r = CheckLength(TWizardField::AccName, params.AccName); !r.Ok())
        return r;
    if (params.Password != params.Password2)
        return Refuse(QStringLiteral("\"管理员口令\"和\"确认口令\"不一致，请重新输入。"),
                      TWizardField::Password);
    if (params.Password.size() > FieldLimit(TWizardField::Password) ||
        Gbk::ByteLength(params.Password) > PasswordBytes)
        return Refuse(
            QStringLiteral("管理员口令太长：最多可以使用%1个字母或数字，或%2个汉字，请重新输入。")
                .arg(QString::number(FieldLimit(TWizardField::Password)), QString::number(PasswordBytes / 2)),
            TWizardField::Password);
    double rate = 0;
    if (!ReadTaxRate(params.TaxRate, rate))
        return Refuse(QStringLiteral("税率输入不正确，请重新输入。"), TWizardField::TaxRate);
    if (rate < 0)
        return Refuse(QStringLiteral("税率不能为负数，请重新输入。"), TWizardField::TaxRate);
    return {};
}

TCheckResult TNewAccSetCheck::CheckCorpInfo(const TNewAccSetParams& params)
{
    if (params.CorpName.isEmpty())
        return Refuse(QStringLiteral("单位名称不可以为空。"), TWizardField::CorpName);
    const std::pair<TWizardField, const QString*> fields[] = {
        {TWizardField::CorpName, &params.CorpName},
        {TWizardField::LegalRep, &params.LegalRep},
        {TWizardField::TaxNo, &params.TaxNo},
        {TWizardField::Linkman, &params.Linkman},
        {TWizardField::Tel, &params.Tel},
        {TWizardField::Fax, &params.Fax},
        {TWizardField::Zip, &params.Zip},
        {TWizardField::Address, &params.Address},
        {TWizardField::EMail, &params.EMail},
        {TWizardField::URL, &params.URL},
        {TWizardField::OrganizationNo, &params.OrganizationNo},
        {TWizardField::BankAccNo, &params.BankAccNo},
    };
    for (const auto& [field, text] : fields)
        if (const TCheckResult r = CheckLength(field, *text); !r.Ok())
            return r;
    return {};
}

TCheckResult TNewAccSetCheck::CheckStart(int year, int month)
{
    if (year < MinStartYear || year > MaxStartYear)
        return Refuse(QStringLiteral("账套开始年度应在%1年到%2年之间。")
                          .arg(QString::number(MinStartYear), QString::number(MaxStartYear)),
                      TWizardField::None);
    if (month < 1 || month > 12)
        return Refuse(QStringLiteral("账套开始月份应在1月到12月之间。"), TWizardField::None);
    return {};
}

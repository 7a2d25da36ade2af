// ruvir-accounts create: a new account set made as the wizard makes it, from arguments.
#include "Commands.h"

#include "TerminalDialogs.h"
#include "accounts/AccCatalogue.h"
#include "accounts/AccSetCode.h"
#include "database/LinkData.h"
#include "wizard/NewAccSetCheck.h"
#include "wizard/NewAccSetCreation.h"

#include <QDate>
#include <QRegularExpression>
#include <cstdio>

namespace {

const char* const UsageLine = "create CODE NAME [--copy-from CODE] [--start YYYY-MM] [--small-taxpayer] "
                              "[--tax-rate RATE] [单位信息选项] [--replace]";

// The company's particulars, option by option.
struct TCorpOption
{
    const char* Name;
    QString TNewAccSetParams::*Field;
    const char* Meaning;
};

const TCorpOption CorpOptions[] = {
    {"--corp-name", &TNewAccSetParams::CorpName, "单位名称（不给出时用账套名称）"},
    {"--legal-rep", &TNewAccSetParams::LegalRep, "法人代表"},
    {"--tax-no", &TNewAccSetParams::TaxNo, "纳税账号"},
    {"--linkman", &TNewAccSetParams::Linkman, "联系人"},
    {"--tel", &TNewAccSetParams::Tel, "电话"},
    {"--fax", &TNewAccSetParams::Fax, "传真号码"},
    {"--zip", &TNewAccSetParams::Zip, "邮编"},
    {"--address", &TNewAccSetParams::Address, "通信地址"},
    {"--email", &TNewAccSetParams::EMail, "电子邮箱"},
    {"--url", &TNewAccSetParams::URL, "单位网址"},
    {"--organization-no", &TNewAccSetParams::OrganizationNo, "组织机构代码"},
    {"--bank-acc-no", &TNewAccSetParams::BankAccNo, "银行账号"},
};

int Usage()
{
    PrintError(QStringLiteral("用法：ruvir-accounts ") + QString::fromUtf8(UsageLine) +
               QStringLiteral("\n（ruvir-accounts create --help 列出所有选项）"));
    return 2;
}

int Help()
{
    QList<QPair<QString, QString>> lines = {
        {QStringLiteral("--copy-from CODE"),
         QStringLiteral("从现有账套复制所有基础资料数据（含所有操作员及其口令）")},
        {QStringLiteral("--start YYYY-MM"), QStringLiteral("账套开始年度和月份，默认为本月")},
        {QStringLiteral("--small-taxpayer"),
         QStringLiteral("小规模纳税人（税率6%），默认为一般纳税人（税率17%）")},
        {QStringLiteral("--tax-rate RATE"), QStringLiteral("增值税税率（%）")},
    };
    for (const TCorpOption& option : CorpOptions)
        lines.append(
            {QString::fromLatin1(option.Name) + QStringLiteral(" TEXT"), QString::fromUtf8(option.Meaning)});
    lines.append(
        {QStringLiteral("--replace"), QStringLiteral("替换此前创建失败时留下的、没有登记的同名账套数据库")});
    QString text = QStringLiteral("用法：ruvir-accounts ") + QString::fromUtf8(UsageLine) +
                   QStringLiteral("\n新建账套，与新建账套向导相同。\n");
    for (const auto& [option, meaning] : lines)
        text += QStringLiteral("  ") + option.leftJustified(24) + meaning + u'\n';
    text +=
        QStringLiteral("管理员口令取自环境变量 RUVIR_ADMIN_PASSWORD 或终端输入（复制现有账套时不需要）。\n"
                       "成功时在标准输出打印新账套的代号。\n");
    std::fputs(text.toUtf8().constData(), stdout);
    return 0;
}

int Fail(const QString& text)
{
    PrintError(text);
    return 1;
}

} // namespace

int CreateCommand(TToolContext& context, const QStringList& arguments)
{
    if (arguments.contains(QStringLiteral("--help")))
        return Help();
    TNewAccSetParams params;
    params.StartYear = QDate::currentDate().year();
    params.StartMonth = QDate::currentDate().month();
    QStringList positional;
    QString start, rate, copyFrom;
    bool replace = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        auto option = [&](const char* name) { return argument == QLatin1String(name) && hasValue; };
        const TCorpOption* corp = nullptr;
        for (const TCorpOption& c : CorpOptions)
            if (option(c.Name))
                corp = &c;
        if (corp)
            params.*(corp->Field) = arguments[++i];
        else if (option("--copy-from"))
            copyFrom = arguments[++i];
        else if (option("--start"))
            start = arguments[++i];
        else if (option("--tax-rate"))
            rate = arguments[++i];
        else if (argument == QLatin1String("--small-taxpayer"))
            params.GeneralTaxpayer = false;
        else if (argument == QLatin1String("--replace"))
            replace = true;
        else if (argument.startsWith(QLatin1String("--")))
            return Usage();
        else
            positional.append(argument);
    }
    if (positional.size() != 2)
        return Usage();
    params.Code = positional[0];
    params.AccName = positional[1];
    if (params.CorpName.isEmpty())
        params.CorpName = params.AccName;
    params.TaxRate =
        !rate.isEmpty() ? rate : QString::number(params.GeneralTaxpayer ? GeneralTaxRate : LittleTaxRate);
    if (!start.isEmpty()) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^(\\d{4})-(\\d{1,2})$")).match(start);
        if (!m.hasMatch())
            return Fail(QStringLiteral("开始年月“%1”不正确，请写成 YYYY-MM，例如 2014-01。").arg(start));
        params.StartYear = m.captured(1).toInt();
        params.StartMonth = m.captured(2).toInt();
    }
    if (const TCheckResult r = TNewAccSetCheck::CheckStart(params.StartYear, params.StartMonth); !r.Ok())
        return Fail(r.Message);

    if (!copyFrom.isEmpty()) {
        TAccCatalogue catalogue(context.Link.AccListDB());
        const std::optional<TAccSetRow> source = catalogue.FindByCode(copyFrom);
        if (!source)
            return Fail(catalogue.LastError().isEmpty()
                            ? QStringLiteral("账套目录中没有账套代号为“%1”的账套。").arg(copyFrom)
                            : catalogue.LastError());
        if (source->DelFlag != 0)
            return Fail(QStringLiteral("账套“%1”在回收站中，不能从它复制基础资料数据。").arg(source->DBName));
        params.CopyBaseData = true;
        params.CopyFrom = source->DBName;
    }

    // The answers of steps 2 and 3 are checked before anything is asked or made.
    TNewAccSetCheck check(context.Link.AccListDB());
    const QString replaceable = replace ? AccSetDatabase(params.Code) : QString();
    params.Password2 = params.Password; // checked below once typed
    for (const TCheckResult& r : {check.CheckAccSetParams(params, replaceable), check.CheckCorpInfo(params)})
        if (!r.Ok())
            return Fail(r.Message);
    // A copied set takes the source's operators with their passwords: none is asked for it.
    if (!params.CopyBaseData) {
        const std::optional<QString> password =
            context.AdminPassword(QStringLiteral("请输入新账套“%1”的管理员口令：").arg(params.Code));
        if (!password)
            return Fail(QStringLiteral("没有给出新账套的管理员口令，账套没有创建。"));
        params.Password = params.Password2 = *password;
        if (const TCheckResult r = check.CheckAccSetParams(params, replaceable); !r.Ok())
            return Fail(r.Message);
    }

    TNewAccSetCreation creation(context.Link);
    creation.SetReplaceable(replaceable);
    if (!creation.Create(params)) {
        if (!creation.Replaceable().isEmpty())
            PrintError(QStringLiteral("排除问题后，加 --replace 重新运行即可替换未完成的账套数据库。"));
        return 1;
    }
    context.PrintResult(params.Code);
    return 0;
}

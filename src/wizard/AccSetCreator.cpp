#include "AccSetCreator.h"

#include "AccSetOptions.h"
#include "BaseDataCopy.h"
#include "ChartSetup.h"
#include "ScriptLibrary.h"
#include "accounts/AccSetCode.h"
#include "database/AppOptions.h"
#include "database/DBFun.h"
#include "database/SqlText.h"
#include "sqlserver/Connection.h"

const QString TAccSetCreator::CreateDatabaseStep = QStringLiteral("创建账套数据库");

TNewAccSetPaths NewAccSetPaths(const QString& code, const QString& dataPath, const QString& programDir)
{
    TNewAccSetPaths paths;
    paths.DataPath = dataPath;
    paths.Database = AccSetDatabase(code);
    paths.MDKFile = programDir + (programDir.endsWith(u'/') ? QString() : QStringLiteral("/")) +
                    QStringLiteral("RUVIRTemp.mdk");
    paths.MDFFile = dataPath + u'/' + paths.Database + QStringLiteral(".mdf");
    paths.LDFFile = dataPath + u'/' + paths.Database + QStringLiteral("_log.ldf");
    return paths;
}

QString CreateAccSetScript(const TNewAccSetPaths& paths)
{
    return LibrarySection(QStringLiteral("--CreateAccSetA"), QStringLiteral("--CreateAccSetB"),
                          {
                              {QStringLiteral("DBName"), paths.Database},
                              {QStringLiteral("MDKFile"), paths.MDKFile},
                              {QStringLiteral("MDFFile"), paths.MDFFile},
                              {QStringLiteral("LDFFile"), paths.LDFFile},
                          });
}

TAccSetCreator::TAccSetCreator(TOpenConnection open, const TNewAccSetParams& params,
                               const TNewAccSetPaths& paths)
    : FOpen(std::move(open)), FParams(params), FPaths(paths)
{}

TAccSetCreator::~TAccSetCreator()
{
    Release();
}

void TAccSetCreator::Release()
{
    // The store saves nothing more: whatever it had to write was written or reported by its step.
    if (FOptions)
        FOptions->CloseOptions();
    FOptions.reset();
    FDB.reset();
}

bool TAccSetCreator::CreateDatabase(QString& error)
{
    // The restore runs on a connection to master (the script moves it about); the set is then filled on
    // a connection to the new database.
    auto server = FOpen(QStringLiteral("master"), error);
    if (!server)
        return false;
    // A restore takes as long as the backup is large: no time limit.
    server->setCommandTimeout(0);
    const sqlserver::BatchResult result =
        server->run(StripComments(CreateAccSetScript(FPaths)).toStdString());
    server.reset();
    if (!result.ok) {
        error = QString::fromStdString(result.error);
        return false;
    }
    FDB = FOpen(FPaths.Database, error);
    if (!FDB)
        return false;
    FOptions = std::make_unique<TOptions>(*FDB);
    return true;
}

QList<TAccSetCreator::TStep> TAccSetCreator::Steps()
{
    // Each step runs in one transaction: it is done whole or not at all, and written to disk once.
    auto execute = [this](const QString& sql) {
        return [this, sql](QString& error) { return RunInOneTransaction(*FDB, {sql}, error); };
    };
    auto section = [execute](const char* start, const char* end) {
        return execute(LibrarySection(QString::fromLatin1(start), QString::fromLatin1(end)));
    };
    QList<TStep> steps = {
        {CreateDatabaseStep, [this](QString& error) { return CreateDatabase(error); }},
    };
    if (!FParams.Password.isEmpty())
        steps.append({QStringLiteral("设置管理员口令"),
                      execute(QStringLiteral("update T_Operator set Password=") +
                              QuotedStr(FParams.Password) + QStringLiteral(" where KeyID=1"))});
    steps += {
        {QStringLiteral("写入账套选项"),
         [this](QString& error) { return WriteAccSetOptions(*FOptions, *FDB, FParams, error); }},
        {QStringLiteral("复制报表模板"),
         execute(QStringLiteral(
             " insert into T_TempFile(KeyID,TypeName,TempName,TempFile,Remark,Version,EditDate) "
             " select KeyID,TypeName,TempName,TempFile,Remark,Version,EditDate "
             " from [RUVIRPack]..T_TempFile "))},
        {QStringLiteral("复制权限"), section("--Priv_A", "--Priv_B")},
        {QStringLiteral("复制单据格式"), section("--BillForm_A", "--BillForm_B")},
        {QStringLiteral("复制单据类型"), section("--BillType_A", "--BillType_B")},
        {QStringLiteral("建立凭证字"), [this](QString& error) { return CreateVoucherWords(*FDB, error); }},
    };
    if (FParams.CopyBaseData) {
        const QString source = AccSetDatabase(FParams.CopyFrom);
        steps.append({QStringLiteral("复制会计科目"),
                      [this, source](QString& error) { return CopyChart(*FDB, source, error); }});
        steps.append({QStringLiteral("复制基础资料数据"),
                      [this, source](QString& error) { return CopyBaseData(*FDB, source, error); }});
        steps.append({QStringLiteral("设置往来单位核算方式"),
                      [this](QString& error) { return SetTradIsFZHS(*FOptions, *FDB, error); }});
    } else {
        steps += {
            {QStringLiteral("建立会计科目"), [this](QString& error) { return CreateSubjects(*FDB, error); }},
            {QStringLiteral("建立存货类别"),
             [this](QString& error) { return CreateStockCategories(*FDB, error); }},
            {QStringLiteral("复制数据字典"), section("--Dict_A", "--Dict_B")},
        };
    }
    steps.append(
        {QStringLiteral("建立报表格式"), [this](QString& error) { return CreateReports(*FDB, error); }});
    return steps;
}

bool TAccSetCreator::Run(const TStepStart& onStep)
{
    FFailedStep.clear();
    FError.clear();
    const QList<TStep> steps = Steps();
    for (int i = 0; i < steps.size(); ++i) {
        if (onStep)
            onStep(steps[i].Name, i * 100 / steps.size());
        QString error;
        if (!steps[i].Work(error)) {
            FFailedStep = steps[i].Name;
            FError = error;
            break;
        }
    }
    // No connection of ours stays on the new database: the caller connects to it, or replaces it.
    Release();
    if (!FFailedStep.isEmpty())
        return false;
    if (onStep)
        onStep(QString(), 100);
    return true;
}

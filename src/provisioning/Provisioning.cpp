#include "Provisioning.h"

#include "common/AppPaths.h"
#include "common/Dialogs.h"
#include "database/DBFun.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"

#include <QFile>

namespace Provisioning {

namespace {

QString ShippedFile(const QString& database)
{
    return GetShippedDir() + database + QStringLiteral(".mdk");
}

bool DatabaseExists(TLinkData& link, const QString& name)
{
    return CountSQL(link.AccListDB(),
                    QStringLiteral(" select count(*) from master.dbo.sysdatabases  where name = N'") + name +
                        QStringLiteral("'")) > 0;
}

QString MissingFileText(const QString& database)
{
    return QStringLiteral("您的安装目录下缺少文件：\"") + database +
           QStringLiteral(".mdk\"，请重新安装后再运行本软件。");
}

// Restores a database from its backup beside the program; tells the user and returns false when the
// file is missing or the restore fails.
bool RestoreShipped(TLinkData& link, const QString& database, const QString& missing, const QString& failed)
{
    if (!QFile::exists(ShippedFile(database))) {
        MsgInfo(missing);
        return false;
    }
    if (!link.RestoreDatabase(ShippedFile(database), database)) {
        MsgInfo(failed);
        return false;
    }
    return true;
}

} // namespace

bool ConnectCatalogue(TLinkData& link, const QString& password)
{
    const bool catalogueExists = DatabaseExists(link, CatalogueName);
    // A sample without a catalogue is what an interrupted first run leaves: it is made again below.
    if (!catalogueExists && DatabaseExists(link, SampleName))
        ExecuteSQL(link.AccListDB(), QStringLiteral(" drop database [RUVIR_Sample] "));

    if (catalogueExists) {
        if (link.ConnectAccListDB(link.ServerName(), CatalogueName, password))
            return true;
        MsgInfo(QStringLiteral("联接到账套集数据库失败，不能运行本软件。"));
        return false;
    }

    ShowWaiting(QStringLiteral("正在为第一次运行本软件创建数据库，"), QStringLiteral("请稍候......"));
    bool result = true;

    // The sample is not needed: its failures are told and the run goes on.
    if (!DatabaseExists(link, SampleName))
        RestoreShipped(link, SampleName, QStringLiteral("例子账文件不存在，不能创建例子账数据库。"),
                       QStringLiteral("创建例子账数据库失败。"));

    if (!RestoreShipped(link, CatalogueName, MissingFileText(CatalogueName),
                        QStringLiteral("创建账套集数据库失败。"))) {
        result = false;
    } else {
        result = link.ConnectAccListDB(link.ServerName(), CatalogueName, password);
        if (result &&
            CountSQL(link.AccListDB(),
                     QStringLiteral(" select count(*) from AccList  where KeyID=1 and DBName='Sample'")) == 0)
            ExecuteSQL(
                link.AccListDB(),
                QStringLiteral(" insert into AccList(KeyID, DBName, AccName, DelFlag, ShareCount,  LockFlag) "
                               "values(1, 'Sample', '财务例子账', 0, 0, 0) "));
    }

    if (!RestoreShipped(link, TemplateName, MissingFileText(TemplateName),
                        QStringLiteral("创建模板数据库失败。")))
        result = false;

    // The template's restore left the catalogue connection on master.
    if (result)
        result = link.ConnectAccListDB(link.ServerName(), CatalogueName, password);
    HideWaiting();
    return result;
}

std::optional<QString> CurrentTemplateVersion(TLinkData& link)
{
    sqlserver::Recordset rows;
    if (!link.AccListDB().isOpen() ||
        !link.AccListDB().openQuery(
            " select max(Version) as Version  from VEVOREraVudo.dbo.DBVersion where Version "
            "like 'PKV%'",
            rows))
        return std::nullopt;
    const QString version = rows.eof() ? QString() : QString::fromStdString(rows.field("Version").toString());
    return version.isEmpty() ? NoTemplateVersion : version;
}

void UpgradeTemplate(TLinkData& link)
{
    const std::optional<QString> current = CurrentTemplateVersion(link);
    if (!current) {
        // The catalogue cannot say which template it has: leave the template alone and go on starting.
        ShowDatabaseError(LastError(link.AccListDB()));
        return;
    }
    if (current->toLatin1() >= TemplateVersion.toLatin1())
        return;
    const bool replaced = RestoreShipped(link, TemplateName, MissingFileText(TemplateName),
                                         QStringLiteral("升级模板数据库失败，请重新启动机器后再试一次。"));
    // Back to the catalogue, which a restore leaves for master whether it worked or not.
    link.ConnectAccListDB(link.FLinkServer, CatalogueName, link.FLinkPassword);
    if (!replaced)
        return;
    ExecuteSQL(link.AccListDB(),
               QStringLiteral(
                   " declare @MaxID int  select @MaxID = ISNULL(max(KeyID),0)+1 from DBVersion  insert into "
                   "DBVersion(KeyID,Version,ReleaseDate)  values( @MaxID,'") +
                   TemplateVersion + QStringLiteral("',cast(getdate() as smalldatetime)) "));
}

} // namespace Provisioning

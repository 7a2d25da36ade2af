#include "RecycleBin.h"

#include "AccCatalogue.h"
#include "AccSetCode.h"
#include "AccWork.h"
#include "common/Dialogs.h"
#include "database/DBFun.h"
#include "database/LinkData.h"
#include "sqlserver/Connection.h"

TRecycleBin::TRecycleBin(TLinkData& link, QObject* parent)
    : QObject(parent), FLink(link), FList(link.AccListDB(), TAccCatalogue::RecycledSetsSql)
{}

void TRecycleBin::Reopen()
{
    QString error;
    if (!FList.Open(error))
        ShowDatabaseError(error);
}

void TRecycleBin::FormCreate()
{
    Reopen();
}

bool TRecycleBin::CheckPassword(const QString& refusal)
{
    return !FList.IsEmpty() && AskAdminPassword(FLink, FList.CurrentCode(), refusal);
}

void TRecycleBin::btnUndoClick()
{
    if (!CheckPassword(QStringLiteral("您输入的当前选中账套的管理员口令不正确，不能撤消删除该账套。")))
        return;
    const int key = FList.CurrentKey();
    const int neighbour = FList.NeighbourKey();
    TAccCatalogue catalogue(FLink.AccListDB());
    const bool undone = catalogue.UndeleteAccSet(key);
    if (!undone)
        ShowCatalogueError(catalogue.LastError());
    Reopen();
    FList.Locate(undone ? neighbour : key);
}

void TRecycleBin::btnDeleteClick()
{
    if (FList.IsEmpty())
        return;
    // A set whose database is gone (a purge cut short, or removed by other means) and whose password the
    // catalogue holds no copy of has no password left to ask, and nothing left that one would guard: once
    // the instance's catalogue confirms the database is gone, the purge goes on after the question alone,
    // and the code becomes free again.
    const QString code = FList.CurrentCode();
    const bool orphan =
        TAccCatalogue(FLink.AccListDB()).AccSetDatabaseExists(code) == false && !FLink.GetAdminPassword(code);
    if (!orphan &&
        !CheckPassword(QStringLiteral("您输入的当前选中账套的管理员口令不正确，不能永久删除该账套。")))
        return;
    if (MsgYesNo(QStringLiteral("是否确认永久删除当前选中的账套？")) != mrYes)
        return;
    const int key = FList.CurrentKey();
    const int neighbour = FList.NeighbourKey();
    QString error;
    auto connection = FLink.OpenConnection(QStringLiteral("VEVOREraVudo"), error);
    if (!connection) {
        MsgError(QStringLiteral("联接数据库错误。") + QStringLiteral("\r\n") + error);
        return;
    }
    // A set the account-set connection is on could not be dropped.
    if (QString::fromStdString(FLink.UserDB().currentDatabase())
            .compare(AccSetDatabase(code), Qt::CaseInsensitive) == 0)
        FLink.UserDB().close();
    FBusy = true;
    emit BusyChanged(true);
    bool purged = false;
    ShowWaiting(QStringLiteral("正在永久删除账套，"), QStringLiteral("请稍候......"));
    RunInBackground([&](const TProgress&) {
        TAccCatalogue catalogue(*connection);
        purged = catalogue.PurgeAccSet(key, code);
        error = catalogue.LastError();
    });
    HideWaiting();
    FBusy = false;
    emit BusyChanged(false);
    if (!purged)
        MsgInfo(QStringLiteral("不能永久删除该账套（例如有程序正在使用该账套），该账套仍在回收站中。数据库的"
                               "错误信息：\r\n") +
                error);
    Reopen();
    if (!FList.Locate(key))
        FList.Locate(neighbour);
}

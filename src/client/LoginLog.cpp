#include "LoginLog.h"

#include "SocketInfo.h"
#include "database/DBFun.h"
#include "database/LinkData.h"
#include "database/SqlText.h"
#include "sqlserver/Connection.h"

#include <QTimer>
#include <utility>

const QString TLoginLog::CreationScript =
    QStringLiteral("--SQLASV070701\r\n"
                   "if not exists\r\n"
                   "(select 1 from sysobjects where id = object_id('T_ClientLog') and type = 'U')\r\n"
                   "begin\r\n"
                   "create table T_ClientLog (\r\n"
                   "   KeyID                T_KEYID              not null,\r\n"
                   "   MashineIP            T_VA64               null,\r\n"
                   "   MashineName          T_VA255              null,\r\n"
                   "   ConnectPort          T_INTEGER            null,\r\n"
                   "   DBName               T_VA32               null,\r\n"
                   "   AccName              T_VA255              null,\r\n"
                   "   LoginUser            T_VA64               null,\r\n"
                   "   LoginTime            T_DATETIME           null,\r\n"
                   "   LogoutTime           T_DATETIME           null,\r\n"
                   "   Closed               T_BYTE               not null,\r\n"
                   "   constraint PK_T_CLIENTLOG primary key  (KeyID)\r\n"
                   ")\r\n"
                   "end\r\n"
                   ";\r\n"
                   "--SQLASV070801\r\n");

TLoginLog::TLoginLog(TLinkData& link, QObject* parent) : QObject(parent), FLink(link) {}

TLoginLog::~TLoginLog()
{
    Flush();
}

void TLoginLog::Queue(const QString& sql)
{
    if (FPending.isEmpty())
        QTimer::singleShot(0, this, &TLoginLog::Flush);
    FPending.append(sql);
}

void TLoginLog::Flush()
{
    if (FPending.isEmpty())
        return;
    const QStringList pending = std::exchange(FPending, {});
    sqlserver::Connection& catalogue = FLink.AccListDB();
    // One statement failing fails only itself, as in any batch; the others are still written.
    const bool transaction = catalogue.isOpen() && catalogue.beginTrans();
    for (const QString& sql : pending)
        ExecuteSQL(catalogue, sql);
    if (transaction && !catalogue.commitTrans() && catalogue.transactionLevel() > 0)
        catalogue.rollbackTrans();
}

void TLoginLog::RecordLogin(const QString& address, const QString& hostName, int port,
                            const TSocketInfo& info)
{
    // The key is taken inside the inserting batch itself; every text goes in as a quoted literal.
    const QString sql =
        QStringLiteral(
            " declare @MaxID int  select @MaxID = ISNULL(max(KeyID),0)+1 from T_ClientLog  insert into "
            "T_ClientLog(KeyID, MashineIP, MashineName, ConnectPort, DBName,AccName, LoginUser, "
            "LoginTime, Closed) values( @MaxID,") +
        QuotedStr(address) + u',' + QuotedStr(hostName) + u',' + QString::number(port) + u',' +
        QuotedStr(info.DBName) + u',' + QuotedStr(info.AccName) + u',' + QuotedStr(info.LoginUser) +
        QStringLiteral(", GetDate(), 0) ");
    Queue(sql);
}

void TLoginLog::CloseConnectionRows(const QString& address, int port)
{
    Queue(QStringLiteral(" update T_ClientLog set LogoutTime=GetDate(), Closed=1  where MashineIP=") +
          QuotedStr(address) + QStringLiteral(" and ConnectPort=") + QString::number(port) +
          QStringLiteral(" and Closed=0"));
}

bool TLoginLog::CountActiveMachines(int& machines, QString& error)
{
    Flush();
    sqlserver::Recordset rows;
    sqlserver::Connection& catalogue = FLink.AccListDB();
    if (!catalogue.isOpen() ||
        !catalogue.openQuery("select distinct MashineIP from T_ClientLog where Closed=0", rows)) {
        error = LastError(catalogue);
        return false;
    }
    machines = int(rows.recordCount());
    return true;
}

QString TLoginLog::LinkPassword() const
{
    return FLink.FLinkPassword;
}

void TLoginLog::CloseAll()
{
    Flush();
    ExecuteSQL(FLink.AccListDB(),
               QStringLiteral(" update T_ClientLog set LogoutTime=GetDate(), Closed=1 where Closed=0"));
}

bool TLoginLog::EnsureTable()
{
    return ExecuteSQL(FLink.AccListDB(), CreationScript);
}

QString TLoginLog::DateBound(const QDate& endDate)
{
    return endDate.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
}

QString TLoginLog::LoginLogSQL(const QDate& endDate)
{
    return QStringLiteral(" select * from T_ClientLog ") + QStringLiteral(" where Closed=1 and LoginTime<'") +
           DateBound(endDate) + QStringLiteral("'") + QStringLiteral(" order by KeyID DESC ");
}

QString TLoginLog::ClearSQL(const QDate& endDate)
{
    return QStringLiteral(" update T_ClientLog set Closed=2 where Closed=1 and LoginTime<'") +
           DateBound(endDate) + QStringLiteral("'");
}

QString TLoginLog::ActiveUsersSQL()
{
    return QStringLiteral(" select * from T_ClientLog ") + QStringLiteral(" where Closed=0") +
           QStringLiteral(" order by KeyID DESC ");
}

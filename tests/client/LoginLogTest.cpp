#include "client/LoginLog.h"
#include "FakeLoginLogStore.h"
#include "FreePort.h"
#include "ScriptedDialogs.h"
#include "TempInstance.h"
#include "client/ClientService.h"
#include "client/ServerSocket.h"
#include "client/SocketInfo.h"
#include "client/ui/SrvBaseLog.h"
#include "database/LinkData.h"
#include "database/ui/DBGrid.h"
#include "sqlserver/Connection.h"

#include <QDateEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int Wait = 5000;

// A catalogue with the login log and the account list, on a throw-away instance.
struct LogFixture : testing::Test
{
    sqlserver::test::TempInstance Instance;
    TScriptedDialogs Dialogs;
    TLinkData Link{sqlserver::createLocalConnection, [] { return QString(); }};
    TLoginLog Log{Link};

    void SetUp() override
    {
        const QString password = QString::fromUtf8(sqlserver::test::TempInstance::kPassword);
        ASSERT_TRUE(Link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), password));
        Exec("create database VEVOREraVudo\r\nuse VEVOREraVudo\r\n"
             "exec sp_addtype T_KEYID, 'int', 'not null'\r\nexec sp_addtype T_VA64, 'varchar(64)', 'null'\r\n"
             "exec sp_addtype T_VA255, 'varchar(255)', 'null'\r\nexec sp_addtype T_VA32, 'varchar(32)', "
             "'null'\r\n"
             "exec sp_addtype T_INTEGER, 'int', 'null'\r\nexec sp_addtype T_DATETIME, 'datetime', 'null'\r\n"
             "exec sp_addtype T_BYTE, 'tinyint', 'null'\r\n"
             "create table AccList (KeyID int not null primary key, DBName varchar(32))\r\n"
             "insert into AccList values (1, 'Sample')");
        ASSERT_TRUE(Link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("VEVOREraVudo"), password));
        ASSERT_TRUE(Log.EnsureTable());
        ASSERT_TRUE(Log.EnsureTable()); // the guard makes a second run harmless
    }
    void Exec(const char* sql) { ASSERT_TRUE(Link.AccListDB().execute(sql)) << Link.AccListDB().lastError(); }
    sqlserver::Recordset Rows(const std::string& sql)
    {
        sqlserver::Recordset rows;
        EXPECT_TRUE(Link.AccListDB().openQuery(sql, rows)) << Link.AccListDB().lastError();
        return rows;
    }
};

} // namespace

TEST_F(LogFixture, RowsOpenCloseAndCount)
{
    Log.RecordLogin(
        QStringLiteral("10.0.0.5"), QStringLiteral("pc-5"), 4001,
        AnnouncementInfo(QStringLiteral("001"), QStringLiteral("示例公司"), QStringLiteral("系统管理员")));
    Log.RecordLogin(QStringLiteral("10.0.0.5"), QString(), 4002, AnnouncementInfo({}, {}, {}));
    Log.RecordLogin(QStringLiteral("10.0.0.6"), QString(), 4001, AnnouncementInfo({}, {}, {}));
    int machines = 0;
    QString error;
    ASSERT_TRUE(Log.CountActiveMachines(machines, error));
    EXPECT_EQ(machines, 2);

    auto rows = Rows("select * from T_ClientLog where KeyID=1");
    EXPECT_EQ(rows.field("MashineIP").toString(), "10.0.0.5");
    EXPECT_EQ(rows.field("MashineName").toString(), "pc-5");
    EXPECT_EQ(rows.field("ConnectPort").toInt(), 4001);
    EXPECT_EQ(rows.field("AccName").toString(), "示例公司");
    EXPECT_EQ(rows.field("LoginUser").toString(), "系统管理员");
    EXPECT_FALSE(rows.field("LoginTime").isNull());
    EXPECT_TRUE(rows.field("LogoutTime").isNull());
    EXPECT_EQ(rows.field("Closed").toInt(), 0);

    // Closing one connection closes exactly its rows.
    Log.CloseConnectionRows(QStringLiteral("10.0.0.5"), 4001);
    Log.Flush();
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where Closed=1 and LogoutTime is not null").recordCount(),
              1u);
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where Closed=0").recordCount(), 2u);
    Log.CloseAll();
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where Closed=0").recordCount(), 0u);
    ASSERT_TRUE(Log.CountActiveMachines(machines, error));
    EXPECT_EQ(machines, 0);
}

TEST_F(LogFixture, HostileTextsAreStoredVerbatim)
{
    const QString hostile = QStringLiteral("'); drop table AccList; --");
    Log.RecordLogin(QStringLiteral("10.0.0.5"), hostile, 1, AnnouncementInfo(hostile, hostile, hostile));
    Log.Flush();
    auto rows = Rows("select * from T_ClientLog");
    ASSERT_EQ(rows.recordCount(), 1u);
    for (const char* field : {"MashineName", "AccName", "LoginUser"})
        EXPECT_EQ(QString::fromStdString(rows.field(field).toString()), hostile) << field;
    EXPECT_EQ(Rows("select * from AccList").recordCount(), 1u);
}

TEST_F(LogFixture, LoginLogWindowListsClosedRowsUpToTheDayAndClearsThem)
{
    Exec("insert into T_ClientLog (KeyID, MashineIP, LoginTime, Closed) values (1, 'a', '2026-12-10 "
         "08:00:00', 1)\r\n"
         "insert into T_ClientLog (KeyID, MashineIP, LoginTime, Closed) values (2, 'b', '2026-12-11 "
         "23:59:59', 1)\r\n"
         "insert into T_ClientLog (KeyID, MashineIP, LoginTime, Closed) values (3, 'c', '2026-12-12 "
         "00:00:00', 1)\r\n"
         "insert into T_ClientLog (KeyID, MashineIP, LoginTime, Closed) values (4, 'd', '2026-12-11 "
         "09:00:00', 0)\r\n"
         "insert into T_ClientLog (KeyID, MashineIP, LoginTime, Closed) values (5, 'e', '2026-12-11 "
         "10:00:00', 2)");
    TSrvClientLogForm form(Link);
    form.show();
    form.dtpEndDate->setDate(QDate(2026, 12, 11));
    const TRecordsetModel* model = form.DBGridClientLog->Model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->Text(0, QStringLiteral("KeyID")), QStringLiteral("2")); // newest first
    EXPECT_EQ(model->Text(1, QStringLiteral("KeyID")), QStringLiteral("1"));
    EXPECT_EQ(model->columnCount(), 7);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("登录机器"));

    Dialogs.Expect(TDialogKind::YesNo, mrNo);
    form.btnClearClick();
    EXPECT_EQ(model->rowCount(), 2);

    Dialogs.Expect(TDialogKind::YesNo, mrYes);
    form.btnClearClick();
    EXPECT_EQ(Dialogs.Shown.last().Text, QStringLiteral("是否确认清除登录日志？"));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where Closed=2 order by KeyID").recordCount(), 3u);
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where KeyID=3 and Closed=1").recordCount(), 1u);
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where KeyID=4 and Closed=0").recordCount(), 1u);
    auto cleared = Rows("select * from T_ClientLog where KeyID=1");
    EXPECT_EQ(cleared.field("LoginTime").toString().substr(0, 19), "2026-12-10 08:00:00");
    EXPECT_TRUE(cleared.field("LogoutTime").isNull());
    EXPECT_EQ(cleared.field("MashineIP").toString(), "a");

    TSrvActiveLogForm active(Link);
    active.show();
    ASSERT_EQ(active.DBGridClientLog->Model()->rowCount(), 1);
    EXPECT_EQ(active.DBGridClientLog->Model()->Text(0, QStringLiteral("MashineIP")), QStringLiteral("d"));
}

TEST_F(LogFixture, ListThatCannotBeReadIsShownAsAnError)
{
    Exec("drop table T_ClientLog");
    Dialogs.Expect(TDialogKind::Error);
    TSrvActiveLogForm active(Link);
    active.show();
    EXPECT_EQ(active.DBGridClientLog->Model()->rowCount(), 0);
    EXPECT_TRUE(Dialogs.Shown.last().Text.contains(QStringLiteral("T_ClientLog")));
}

// The service on a real socket with the real login log.
TEST_F(LogFixture, ServiceRecordsAnnouncementsInTheCatalogue)
{
    TClientService service(Log);
    service.ServerSocket()->SetPort(FreePort());
    ASSERT_TRUE(service.ServerSocket()->SetActive(true));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, service.ServerSocket()->Port());
    ASSERT_TRUE(client.waitForConnected(Wait));
    const QString hostile = QStringLiteral("'); drop table AccList; --");
    client.write(SocketMessage::Encode(
        AnnouncementInfo(QStringLiteral("001"), QStringLiteral("澜岫星示例公司"), hostile)));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Rows("select KeyID from T_ClientLog").recordCount() == 1; }, Wait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.ActiveCount() == 1; }, Wait));
    auto rows = Rows("select * from T_ClientLog");
    EXPECT_EQ(rows.field("MashineIP").toString(), "127.0.0.1");
    EXPECT_EQ(rows.field("ConnectPort").toInt(), client.localPort());
    EXPECT_EQ(rows.field("AccName").toString(), "澜岫星示例公司");
    EXPECT_EQ(QString::fromStdString(rows.field("LoginUser").toString()), hostile);
    EXPECT_EQ(Rows("select * from AccList").recordCount(), 1u);

    client.disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Rows("select KeyID from T_ClientLog where Closed=1").recordCount() == 1; }, Wait));
    EXPECT_EQ(service.ActiveCount(), 0);
}

TEST_F(LogFixture, WritesOfOnePassKeepTheirOrder)
{
    // A client that logs in and leaves before the log is written: its row is opened, then closed.
    Log.RecordLogin(QStringLiteral("10.0.0.7"), QString(), 7, AnnouncementInfo({}, {}, {}));
    Log.CloseConnectionRows(QStringLiteral("10.0.0.7"), 7);
    EXPECT_EQ(Rows("select KeyID from T_ClientLog").recordCount(), 0u); // not yet written
    QTest::qWait(5);
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where Closed=1 and LogoutTime is not null").recordCount(),
              1u);
    EXPECT_EQ(Link.AccListDB().transactionLevel(), 0);
}

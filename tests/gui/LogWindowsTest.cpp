#include "LogFixture.h"
#include "client/ui/SrvBaseLog.h"
#include "database/ui/DBGrid.h"

#include <QDateEdit>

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

TEST_F(LogFixture, LogWindowReadsItsRowsAPageAtATime)
{
    std::string sql = "begin tran ";
    for (int key = 1; key <= 450; ++key)
        sql += "insert into T_ClientLog (KeyID, MashineIP, LoginTime, Closed) values (" +
               std::to_string(key) + ", 'm', '2026-12-10 08:00:00', 1) ";
    Exec((sql + "commit").c_str());
    TSrvClientLogForm form(Link);
    form.dtpEndDate->setDate(QDate(2026, 12, 11));
    form.show();
    TRecordsetModel* model = form.DBGridClientLog->Model();
    EXPECT_EQ(model->rowCount(), TLoginLog::PageRows);
    // Scrolling to the end reads on, newest first, until every row is there.
    while (model->canFetchMore({}))
        model->fetchMore({});
    ASSERT_EQ(model->rowCount(), 450);
    EXPECT_EQ(model->Text(0, QStringLiteral("KeyID")), QStringLiteral("450"));
    EXPECT_EQ(model->Text(449, QStringLiteral("KeyID")), QStringLiteral("1"));
}

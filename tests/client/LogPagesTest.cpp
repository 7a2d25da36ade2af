// The log windows' reading without widgets: pages up to a day, the active users, clearing.
#include "client/LogPages.h"

#include "LogFixture.h"
#include <algorithm>

namespace {

void InsertLogins(LogFixture& f, int count, const char* time, int closed)
{
    std::string sql = "begin tran ";
    for (int key = 1; key <= count; ++key)
        sql += "insert into T_ClientLog (KeyID, MashineIP, LoginTime, Closed) values (" +
               std::to_string(key) + ", 'm', '" + time + "', " + std::to_string(closed) + ") ";
    f.Exec((sql + "commit").c_str());
}

// Every key of every page, read as the window reads them: the first page, then the one after its last row.
std::vector<int> ReadAll(const TLogPages& pages, const TLogPages::TPageSql& sql)
{
    std::vector<int> keys;
    int after = 0;
    for (;;) {
        sqlserver::Recordset page;
        QString error;
        EXPECT_TRUE(pages.Read(sql, after, page, error)) << error.toStdString();
        for (const auto& row : page.rows)
            keys.push_back(int(row[size_t(page.columnIndex("KeyID"))].toInt()));
        if (!TLogPages::Full(page))
            return keys;
        after = TLogPages::LastKey(page);
    }
}

} // namespace

TEST_F(LogFixture, PagesOfTheLoginLogReachEveryClosedRowUpToTheDayNewestFirst)
{
    InsertLogins(*this, 450, "2026-12-10 08:00:00", 1);
    Exec("insert into T_ClientLog (KeyID, MashineIP, LoginTime, Closed) values (451, 'n', '2026-12-12 "
         "00:00:00', 1)\r\ninsert into T_ClientLog (KeyID, MashineIP, LoginTime, Closed) values (452, 'o', "
         "'2026-12-10 09:00:00', 0)");
    TLogPages pages(Link);
    const std::vector<int> keys = ReadAll(pages, pages.LoginPages(QDate(2026, 12, 11)));
    ASSERT_EQ(keys.size(), 450u); // not the later day's login, not the open one
    EXPECT_EQ(keys.front(), 450);
    EXPECT_EQ(keys.back(), 1);
    EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend()));

    EXPECT_FALSE(pages.LoginPages(QDate(2026, 12, 9))) << "no login up to that day: no pages";
    EXPECT_EQ(ReadAll(pages, TLogPages::ActivePages()), std::vector<int>{452});
}

TEST_F(LogFixture, ClearingHidesTheClosedRowsUpToTheDayAndAFailureIsTold)
{
    InsertLogins(*this, 3, "2026-12-10 08:00:00", 1);
    TLogPages pages(Link);
    QString error;
    ASSERT_TRUE(pages.Clear(QDate(2026, 12, 10), error)) << error.toStdString();
    EXPECT_FALSE(pages.LoginPages(QDate(2026, 12, 10)));
    EXPECT_EQ(Rows("select KeyID from T_ClientLog where Closed = 2").recordCount(), 3u);

    Exec("drop table T_ClientLog");
    EXPECT_FALSE(pages.Clear(QDate(2026, 12, 10), error));
    EXPECT_TRUE(error.contains(QStringLiteral("T_ClientLog"))) << error.toStdString();
}

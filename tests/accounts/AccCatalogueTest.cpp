#include "accounts/AccCatalogue.h"
#include "AccountsFixture.h"
#include "accounts/AccSetCode.h"

TEST_F(AccountsFixture, KeysCountEveryRowAndComeBackAfterAPurge)
{
    TAccCatalogue catalogue(Link.AccListDB());
    EXPECT_EQ(catalogue.NextAccSetKey(), 1);
    ASSERT_TRUE(catalogue.RegisterAccSet(QStringLiteral("001"), QStringLiteral("甲公司")));
    MakeSet(2, QStringLiteral("002"), QStringLiteral("乙"), {}, 1); // in the recycle bin
    ASSERT_TRUE(catalogue.RegisterAccSet(QStringLiteral("003"), QStringLiteral("丙")));
    EXPECT_EQ(
        Rows(QStringLiteral(
            "select KeyID, DBName, AccName, DelFlag, ShareCount, LockFlag from AccList order by KeyID")),
        QStringList({QStringLiteral("1|001|甲公司|0|0|0"), QStringLiteral("2|002|乙|1|0|0"),
                     QStringLiteral("3|003|丙|0|0|0")}));

    // The largest key goes with its row and is handed out again.
    ASSERT_TRUE(catalogue.PurgeAccSet(3, QStringLiteral("003")));
    EXPECT_EQ(catalogue.NextAccSetKey(), 3);
}

TEST_F(AccountsFixture, ValuesAreStoredAsTyped)
{
    TAccCatalogue catalogue(Link.AccListDB());
    const QString name = QStringLiteral("O'Brien -- 贸易'); drop table AccList --");
    ASSERT_TRUE(catalogue.RegisterAccSet(QStringLiteral("a'b"), name));
    ASSERT_TRUE(catalogue.RenameAccSet(1, name + u'!'));
    EXPECT_EQ(Scalar(QStringLiteral("select AccName from AccList where KeyID=1")), name + u'!');
    EXPECT_EQ(catalogue.FindByCode(QStringLiteral("A'B"))->KeyID, 1); // letter case does not count
    EXPECT_EQ(catalogue.CountByCode(QStringLiteral("a'b")), 1);
    // nor do trailing blanks, as on SQL Server: "a'b " is the code already taken
    EXPECT_EQ(catalogue.CountByCode(QStringLiteral("a'b  ")), 1);
}

TEST_F(AccountsFixture, FailedChangesSayWhy)
{
    TAccCatalogue catalogue(Link.AccListDB());
    // 256 bytes do not fit AccName.
    EXPECT_FALSE(catalogue.RegisterAccSet(QStringLiteral("001"), QString(256, u'x')));
    EXPECT_TRUE(catalogue.LastError().contains(QStringLiteral("truncated")))
        << catalogue.LastError().toStdString();
    EXPECT_TRUE(Catalogue().isEmpty());

    // A purge whose drop fails keeps the row in the recycle bin, and tells why.
    MakeSet(1, QStringLiteral("001"), QStringLiteral("甲"), {}, 1);
    auto user = Instance.connect("RUVIR_001");
    EXPECT_FALSE(catalogue.PurgeAccSet(1, QStringLiteral("001")));
    EXPECT_TRUE(catalogue.LastError().contains(QStringLiteral("in use")))
        << catalogue.LastError().toStdString();
    EXPECT_EQ(Catalogue(), QStringList(QStringLiteral("001:1")));
    EXPECT_TRUE(DatabaseExists(QStringLiteral("RUVIR_001")));
    user.reset();
    EXPECT_TRUE(catalogue.PurgeAccSet(1, QStringLiteral("001")));
    EXPECT_TRUE(Catalogue().isEmpty());
    EXPECT_FALSE(DatabaseExists(QStringLiteral("RUVIR_001")));
}

TEST(AccSetCode, OnlySafeDatabaseAndFileNamesPass)
{
    for (const char* good : {"001", "Sample", "   ", "财务2026", "a.b", "abcdefghijklmnopqrstuvwx",
                             "一二三四五六七八九十一二三四五六", "一二三四五六七八abcdefghijklmnop"})
        EXPECT_EQ(AccSetCodeError(QString::fromUtf8(good)), QString()) << good;
    for (const char* bad :
         {"", "abcdefghijklmnopqrstuvwxy", "a/b", "a\\b", "..", "x..y", "a:b", "a*b", "a?b", "a\"b", "a<b",
          "a>b", "a|b", "a\tb", "a\nb", "a😀", "一二三四五六七八九十一二三四五六七"})
        EXPECT_NE(AccSetCodeError(QString::fromUtf8(bad)), QString()) << bad;
    EXPECT_EQ(AccSetCodeError(QString()), QStringLiteral("账套代号不可以为空。"));
    // Too many characters, or too many bytes for the catalogue (a Chinese character takes two): one
    // refusal that states both limits.
    for (const char* tooLong : {"abcdefghijklmnopqrstuvwxy", "一二三四五六七八九十一二三四五六七",
                                "一二三四五六七八九abcdefghijklmnop", "一二三四五六七八九十abcdefghijklm"})
        EXPECT_EQ(AccSetCodeError(QString::fromUtf8(tooLong)),
                  QStringLiteral(
                      "账套代号太长：最多可以使用24个字母或数字，或16个汉字；两者混用时，一个汉字按两个字母"
                      "计算，合计不能超过32个字母，并且总共不能超过24个字。请重新输入。"))
            << tooLong;
}

// A purge killed at any point: the next start finishes the purges whose database is gone and gives back
// to the recycle bin, whole, those whose drop never happened; rows no purge touched keep their place.
TEST_F(AccountsFixture, PurgesCutShortAreFinishedOrUndoneAtTheNextStart)
{
    MakeSet(1, QStringLiteral("001"), QStringLiteral("甲"), {}, 1);
    MakeSet(2, QStringLiteral("002"), QStringLiteral("乙"), {}, 1);
    MakeSet(3, QStringLiteral("003"), QStringLiteral("丙"), {}, 1);
    MakeSet(4, QStringLiteral("004"), QStringLiteral("丁"));
    // Where a kill leaves them: 001 marked and dropped, 002 marked only, 003 unmarked and dropped (by
    // other means).
    Exec("update AccList set DelFlag=2 where KeyID in (1, 2)\r\ndrop database RUVIR_001\r\n"
         "drop database RUVIR_003");
    TAccCatalogue catalogue(Link.AccListDB());
    ASSERT_TRUE(catalogue.FinishPurges()) << catalogue.LastError().toStdString();
    EXPECT_EQ(Catalogue(),
              QStringList({QStringLiteral("002:1"), QStringLiteral("003:1"), QStringLiteral("004:0")}));
    EXPECT_TRUE(DatabaseExists(QStringLiteral("RUVIR_002")));
    EXPECT_EQ(catalogue.AccSetDatabaseExists(QStringLiteral("002")), true);
    EXPECT_EQ(catalogue.AccSetDatabaseExists(QStringLiteral("003")), false);
}

/*
 * Tests the statement helpers. StripComments removes each double-hyphen comment up to the end of
 * its line and writes a bare newline as CRLF. It keeps hyphens inside quoted strings, N-strings,
 * double-quoted names and bracketed names, where a doubled closer continues the text. It also
 * keeps them inside block comments, which nest, and inside an unclosed string. ExecuteSQL runs
 * whole batches. GetMaxID and CountSQL report failure as shown in each case.
 */
#include "database/DBFun.h"
#include "DatabaseFixture.h"

TEST(StripComments, CommentsGoLiteralsAndNamesStay)
{
    const struct
    {
        const char* In;
        const char* Out;
    } cases[] = {
        {"select 1 -- note\r\nselect 2", "select 1 \r\nselect 2"},
        {"select 1 -- note\nselect 2", "select 1 \r\nselect 2"},
        {"select 1 -- trailing", "select 1 "},
        {"select '--not' as [a--b], \"c--d\" -- gone", "select '--not' as [a--b], \"c--d\" "},
        {"select 'it''s -- kept' --x\r\n", "select 'it''s -- kept' \r\n"},
        {"select [a]]--b] -- x", "select [a]]--b] "},
        {"select 1 /* old -- new */ select 2", "select 1 /* old -- new */ select 2"},
        {"select 1 /* a /* nested -- */ -- still */ --x\nselect 2",
         "select 1 /* a /* nested -- */ -- still */ \r\nselect 2"},
        {"select N'--n' -- x", "select N'--n' "},
        {"select 'unclosed -- x", "select 'unclosed -- x"},
        {"--SQLASV070701\r\nif 1=1 begin select 1 end\r\n;\r\n--SQLASV070801",
         "\r\nif 1=1 begin select 1 end\r\n;\r\n"},
    };
    // The last case shows that comments at the very start and end of a batch go, while the line
    // breaks around them stay.
    for (const auto& c : cases)
        EXPECT_EQ(StripComments(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST_F(DatabaseFixture, StatementHelpers)
{
    Exec(QStringLiteral("create database Helpers"));
    ASSERT_TRUE(Link.ConnectUserDB(QStringLiteral("Helpers"), false));
    auto& db = Link.UserDB();
    EXPECT_TRUE(ExecuteSQL(
        db, QStringLiteral("create table Discount (KeyID int not null primary key, Name varchar(20))")));
    // An empty table gives 0, which differs from the empty value an error gives.
    EXPECT_EQ(GetMaxID(db, QStringLiteral("Discount"), QStringLiteral("KeyID")), 0);
    // Two statements on separate lines, followed by a comment, run as a single batch.
    EXPECT_TRUE(ExecuteSQL(
        db, QStringLiteral(
                "insert into Discount values (4, 'a')\r\ninsert into Discount values (9, 'b') -- end")));
    EXPECT_EQ(GetMaxID(db, QStringLiteral("Discount"), QStringLiteral("KeyID")), 9);
    EXPECT_FALSE(GetMaxID(db, QStringLiteral("NoSuchTable"), QStringLiteral("KeyID")).has_value());

    // "COUNT" anywhere, even inside another word (Discount), asks for the first column of the first row.
    EXPECT_EQ(CountSQL(db, QStringLiteral("select KeyID from Discount order by KeyID desc")), 9);
    EXPECT_EQ(CountSQL(db, QStringLiteral("select count(*) from Discount")), 2);
    EXPECT_EQ(CountSQL(db, QStringLiteral("select 1 from master.dbo.sysdatabases where Name='Helpers'")), 1);
    // The name column holds text, so this 1 is the number of rows. Without "COUNT" in the text,
    // CountSQL counts rows.
    EXPECT_EQ(
        CountSQL(db, QStringLiteral("select name from master.dbo.sysdatabases where name like 'Help%'")), 1);
    // A failing query counts as 0.
    EXPECT_EQ(CountSQL(db, QStringLiteral("select * from NoSuchTable")), 0);
    // The duplicate key 4 makes the insert fail, so false comes back.
    EXPECT_FALSE(ExecuteSQL(db, QStringLiteral("insert into Discount values (4, 'dup')")));
}

// Cutting at the double hyphen inside the block comment would leave that comment unclosed, so the
// stripped batch must keep both selects.
TEST_F(DatabaseFixture, BlockCommentHoldingTwoHyphensRunsWhole)
{
    const QString batch = QStringLiteral("select 1 /* old -- new */ select 2");
    EXPECT_TRUE(ExecuteSQL(Link.AccListDB(), batch));
    // Runs the stripped text directly to check that it yields two result sets.
    const sqlserver::BatchResult result = Link.AccListDB().run(StripComments(batch).toStdString());
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.resultSets.size(), 2u);
    EXPECT_EQ(result.resultSets[0].field(size_t(0)).toInt(), 1);
    EXPECT_EQ(result.resultSets[1].field(size_t(0)).toInt(), 2);
}

/*
 * Tests TOptions against a real database called Opts, whose T_Options table starts with one row.
 * Reads match names in any letter case and fall back to a given default. A write to an existing
 * name is held as a pending edit until a save, while a write to a new name saves the pending edits
 * and then inserts its own row. A failed save reports itself and drops the edits. Destroying the
 * store saves, but with its connection closed the pending edits vanish with no dialog.
 */
#include "database/AppOptions.h"
#include "DatabaseFixture.h"

struct OptionsFixture : DatabaseFixture
{
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        // TxtValue is only 20 characters wide, so a later 30-character value makes the update
        // fail. The single row has key 3, so the next new name gets key 4.
        Exec(QStringLiteral(
            "create database Opts\r\nuse Opts\r\n"
            "create table T_Options (KeyID int not null primary key, Name varchar(64) not null, "
            "TxtValue varchar(20) null)\r\n"
            "insert into T_Options values (3, 'AccSetName', 'Old')"));
        // The false argument means no dialog is shown on failure; the LinkData test shows what
        // passing true does.
        ASSERT_TRUE(Link.ConnectUserDB(QStringLiteral("Opts"), false));
    }
    QString Stored(const QString& name)
    {
        // Reads the table directly rather than through TOptions, to see what actually reached the
        // database.
        return Scalar(QStringLiteral("select TxtValue from Opts..T_Options where Name=N'%1'").arg(name));
    }
};

TEST_F(OptionsFixture, EditsWaitNewNamesGoInAtOnce)
{
    TOptions options(Link.UserDB());
    // "accsetname" finds the row stored as AccSetName.
    EXPECT_EQ(options.ReadOption(QStringLiteral("accsetname"), QStringLiteral("d")), QStringLiteral("Old"));
    EXPECT_EQ(options.ReadOption(QStringLiteral("Missing"), QStringLiteral("d")), QStringLiteral("d"));

    ASSERT_TRUE(options.WriteOption(QStringLiteral("ACCSETNAME"), QStringLiteral("New")));
    EXPECT_TRUE(options.Modified());
    EXPECT_EQ(Stored(QStringLiteral("AccSetName")), QStringLiteral("Old"));

    // A new name writes the pending edit first, then its own row with the largest key plus one.
    ASSERT_TRUE(options.WriteIntOption(QStringLiteral("VATRate"), 17));
    EXPECT_EQ(Stored(QStringLiteral("AccSetName")), QStringLiteral("New"));
    EXPECT_EQ(Scalar(QStringLiteral("select KeyID from Opts..T_Options where Name='VATRate'")),
              QStringLiteral("4"));
    // The integer comes back as the text "17".
    EXPECT_EQ(options.ReadOption(QStringLiteral("vatrate"), QString()), QStringLiteral("17"));

    ASSERT_TRUE(options.WriteOption(QStringLiteral("VATRate"), QStringLiteral("17")));
    EXPECT_FALSE(options.Modified()); // the same value changes nothing
    ASSERT_TRUE(options.WriteDateOption(QStringLiteral("LastBackupDate"), QDate(2026, 12, 13)));
    // Dates are stored as year-month-day text.
    EXPECT_EQ(Stored(QStringLiteral("LastBackupDate")), QStringLiteral("2026-12-13"));
}

TEST_F(OptionsFixture, QuotesAndDashesRoundTrip)
{
    // A single quote, a double hyphen, and a quote-parenthesis-hyphen run are all included. Any of
    // them would come back changed if quoting or comment stripping mishandled it.
    const QString values[] = {QStringLiteral("O'Brien"), QStringLiteral("a -- b"),
                              QStringLiteral("'); drop--")};
    {
        TOptions options(Link.UserDB());
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(options.WriteOption(QStringLiteral("V%1").arg(i), values[i]));
        ASSERT_TRUE(options.WriteOption(QStringLiteral("AccSetName"), values[0]));
    } // destroying the store saves
    // A fresh store reads from the database, so a match proves the values were saved.
    TOptions reread(Link.UserDB());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(reread.ReadOption(QStringLiteral("V%1").arg(i), QString()), values[i]);
    EXPECT_EQ(reread.ReadOption(QStringLiteral("AccSetName"), QString()), values[0]);
}

TEST_F(OptionsFixture, FailedSaveIsToldAndDropsTheEdits)
{
    TOptions options(Link.UserDB());
    // Wider than the column: the update fails.
    ASSERT_TRUE(options.WriteOption(QStringLiteral("AccSetName"), QString(30, u'x')));
    // The info dialog must be expected before the save raises it.
    Dialogs.Expect(TDialogKind::Info);
    EXPECT_FALSE(options.SaveOptions());
    EXPECT_EQ(Dialogs.Shown.last().Text, QStringLiteral("保存账套选项数据失败。"));
    EXPECT_EQ(Dialogs.Shown.last().Caption, QStringLiteral("提示"));
    EXPECT_EQ(Stored(QStringLiteral("AccSetName")), QStringLiteral("Old"));
    // After the failure the store reads the stored "Old" again, not the dropped edit.
    EXPECT_EQ(options.ReadOption(QStringLiteral("AccSetName"), QString()), QStringLiteral("Old"));
    // The failed save leaves no transaction open on the connection.
    EXPECT_EQ(Link.UserDB().transactionLevel(), 0);
}

TEST_F(OptionsFixture, PendingEditsOnAClosedConnectionVanishQuietly)
{
    auto options = std::make_unique<TOptions>(Link.UserDB());
    ASSERT_TRUE(options->WriteOption(QStringLiteral("AccSetName"), QStringLiteral("Gone")));
    // Closing the connection makes the destructor's save fail. No dialog is expected, and the
    // stored value stays "Old".
    Link.UserDB().close();
    options.reset();
    EXPECT_EQ(Stored(QStringLiteral("AccSetName")), QStringLiteral("Old"));
}

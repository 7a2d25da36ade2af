#include "database/DBFun.h"
#include "DatabaseFixture.h"
#include "database/AppOptions.h"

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
        {"--SQLASV070701\r\nif 1=1 begin select 1 end\r\n;\r\n--SQLASV070801",
         "\r\nif 1=1 begin select 1 end\r\n;\r\n"},
    };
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
    EXPECT_EQ(GetMaxID(db, QStringLiteral("Discount"), QStringLiteral("KeyID")), 0);
    EXPECT_TRUE(ExecuteSQL(
        db, QStringLiteral(
                "insert into Discount values (4, 'a')\r\ninsert into Discount values (9, 'b') -- end")));
    EXPECT_EQ(GetMaxID(db, QStringLiteral("Discount"), QStringLiteral("KeyID")), 9);
    EXPECT_FALSE(GetMaxID(db, QStringLiteral("NoSuchTable"), QStringLiteral("KeyID")).has_value());

    // "COUNT" anywhere, even inside another word (Discount), asks for the first column of the first row.
    EXPECT_EQ(CountSQL(db, QStringLiteral("select KeyID from Discount order by KeyID desc")), 9);
    EXPECT_EQ(CountSQL(db, QStringLiteral("select count(*) from Discount")), 2);
    EXPECT_EQ(CountSQL(db, QStringLiteral("select 1 from master.dbo.sysdatabases where Name='Helpers'")), 1);
    EXPECT_EQ(
        CountSQL(db, QStringLiteral("select name from master.dbo.sysdatabases where name like 'Help%'")), 1);
    EXPECT_EQ(CountSQL(db, QStringLiteral("select * from NoSuchTable")), 0);
    EXPECT_FALSE(ExecuteSQL(db, QStringLiteral("insert into Discount values (4, 'dup')")));
}

TEST(MasterDataPath, TextBeforeTheFirstMaster)
{
    EXPECT_EQ(MasterDataPathOf(QStringLiteral("/var/lib/sql/Data/master.mdf")),
              QStringLiteral("/var/lib/sql/Data"));
    EXPECT_EQ(MasterDataPathOf(QStringLiteral("/master.mdf")), QString());
    EXPECT_EQ(MasterDataPathOf(QStringLiteral("/srv/master_db/Data/master.mdf")), QStringLiteral("/srv"));
    EXPECT_EQ(MasterDataPathOf(QStringLiteral("/srv/data/Master.mdf")), QString());
}

TEST_F(DatabaseFixture, DataPathIsMastersDirectory)
{
    const QString dataDir = QString::fromStdString(Instance.dataDir());
    EXPECT_EQ(Link.GetMasterDataPath(), dataDir);
    EXPECT_EQ(Link.GetDataPath(), dataDir);
    Link.AccListDB().close();
    EXPECT_EQ(Link.GetDataPath(), DefaultData.path());
}

TEST_F(DatabaseFixture, ConnectionsKeepTheCredentialsThatLastWorked)
{
    EXPECT_EQ(Link.FLinkServer, QStringLiteral("."));
    EXPECT_EQ(Link.FLinkPassword, Password);
    EXPECT_FALSE(
        Link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), QStringLiteral("wrong")));
    EXPECT_FALSE(Link.AccListDB().isOpen());
    EXPECT_EQ(Link.FLinkPassword, Password);
    EXPECT_TRUE(Link.ConnectUserDB(QStringLiteral("master"), false));

    // A failed open closes the account-set connection and, when asked, says so.
    Dialogs.Expect(TDialogKind::Error);
    EXPECT_FALSE(Link.ConnectUserDB(QStringLiteral("NoSuchDatabase"), true));
    EXPECT_FALSE(Link.UserDB().isOpen());
    EXPECT_EQ(Dialogs.Shown.last().Text, QStringLiteral("联接数据库错误。"));
}

TEST(ConnectionString, SpecialPasswordsAreQuoted)
{
    EXPECT_EQ(
        TLinkData::BuildConnectionString(QStringLiteral("."), QStringLiteral("master"), QStringLiteral("pw")),
        QStringLiteral("Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;Initial "
                       "Catalog=master;Data Source=.;Use Procedure for Prepare=1;Auto Translate=True;"
                       "Packet Size=4096;Use Encryption for Data=False;Tag with column collation when "
                       "possible=False"));
    EXPECT_TRUE(
        TLinkData::BuildConnectionString(QStringLiteral("."), QStringLiteral("m"), QStringLiteral("a;\"b"))
            .contains(QStringLiteral("Password=\"a;\"\"b\";")));
}

TEST_F(DatabaseFixture, AdminPasswordFromTheCatalogueElseOperatorOne)
{
    Exec(QStringLiteral(
        "create database VEVOREraVudo\r\ncreate database [RUVIR_A'1]\r\ncreate database RUVIR_002\r\n"
        "use VEVOREraVudo\r\n"
        "create table T_Options (KeyID int not null primary key, Name varchar(64), TxtValue varchar(255))\r\n"
        "insert into T_Options values (1, 'RUVIR_001', 'Secret')\r\n"
        "insert into T_Options values (2, 'RUVIR_003', null)\r\n"
        "use RUVIR_002\r\n"
        "create table T_Operator (KeyID int not null primary key, Password varchar(32))\r\n"
        "insert into T_Operator values (1, 'op''s')\r\n"
        "use VEVOREraVudo"));
    EXPECT_EQ(Link.GetAdminPassword(QStringLiteral("001")), QStringLiteral("Secret"));
    EXPECT_EQ(Link.GetAdminPassword(QStringLiteral("002")), QStringLiteral("op's"));
    EXPECT_EQ(Link.GetAdminPassword(QStringLiteral("003")), QString());     // no fallback for an empty copy
    EXPECT_FALSE(Link.GetAdminPassword(QStringLiteral("A'1")).has_value()); // no T_Operator there
    EXPECT_FALSE(Link.GetAdminPassword(QStringLiteral("404")).has_value());
}

struct OptionsFixture : DatabaseFixture
{
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        Exec(QStringLiteral(
            "create database Opts\r\nuse Opts\r\n"
            "create table T_Options (KeyID int not null primary key, Name varchar(64) not null, "
            "TxtValue varchar(20) null)\r\n"
            "insert into T_Options values (3, 'AccSetName', 'Old')"));
        ASSERT_TRUE(Link.ConnectUserDB(QStringLiteral("Opts"), false));
    }
    QString Stored(const QString& name)
    {
        return Scalar(QStringLiteral("select TxtValue from Opts..T_Options where Name=N'%1'").arg(name));
    }
};

TEST_F(OptionsFixture, EditsWaitNewNamesGoInAtOnce)
{
    TOptions options(Link.UserDB());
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
    EXPECT_EQ(options.ReadOption(QStringLiteral("vatrate"), QString()), QStringLiteral("17"));

    ASSERT_TRUE(options.WriteOption(QStringLiteral("VATRate"), QStringLiteral("17")));
    EXPECT_FALSE(options.Modified()); // the same value changes nothing
    ASSERT_TRUE(options.WriteDateOption(QStringLiteral("LastBackupDate"), QDate(2026, 12, 13)));
    EXPECT_EQ(Stored(QStringLiteral("LastBackupDate")), QStringLiteral("2026-12-13"));
}

TEST_F(OptionsFixture, QuotesAndDashesRoundTrip)
{
    const QString values[] = {QStringLiteral("O'Brien"), QStringLiteral("a -- b"),
                              QStringLiteral("'); drop--")};
    {
        TOptions options(Link.UserDB());
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(options.WriteOption(QStringLiteral("V%1").arg(i), values[i]));
        ASSERT_TRUE(options.WriteOption(QStringLiteral("AccSetName"), values[0]));
    } // destroying the store saves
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
    Dialogs.Expect(TDialogKind::Info);
    EXPECT_FALSE(options.SaveOptions());
    EXPECT_EQ(Dialogs.Shown.last().Text, QStringLiteral("保存账套选项数据失败。"));
    EXPECT_EQ(Dialogs.Shown.last().Caption, QStringLiteral("提示"));
    EXPECT_EQ(Stored(QStringLiteral("AccSetName")), QStringLiteral("Old"));
    EXPECT_EQ(options.ReadOption(QStringLiteral("AccSetName"), QString()), QStringLiteral("Old"));
    EXPECT_EQ(Link.UserDB().transactionLevel(), 0);
}

TEST_F(OptionsFixture, PendingEditsOnAClosedConnectionVanishQuietly)
{
    auto options = std::make_unique<TOptions>(Link.UserDB());
    ASSERT_TRUE(options->WriteOption(QStringLiteral("AccSetName"), QStringLiteral("Gone")));
    Link.UserDB().close();
    options.reset();
    EXPECT_EQ(Stored(QStringLiteral("AccSetName")), QStringLiteral("Old"));
}

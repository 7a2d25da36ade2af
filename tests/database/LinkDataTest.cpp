/*
 * Tests TLinkData and its helpers. MasterDataPathOf takes the folder before the first lowercase
 * "master" in a file path. The data path falls back to the fixture's default folder once the
 * catalogue connection is closed. Connections keep the server and password that last worked.
 * Connection strings quote awkward passwords. The admin password is looked up in a T_Options row,
 * with a fallback to the set's operator table.
 */
#include "database/LinkData.h"
#include "DatabaseFixture.h"

TEST(MasterDataPath, TextBeforeTheFirstMaster)
{
    EXPECT_EQ(MasterDataPathOf(QStringLiteral("/var/lib/sql/Data/master.mdf")),
              QStringLiteral("/var/lib/sql/Data"));
    EXPECT_EQ(MasterDataPathOf(QStringLiteral("/master.mdf")), QString());
    // The first "master" decides, even inside a folder name, so the path stops at /srv.
    EXPECT_EQ(MasterDataPathOf(QStringLiteral("/srv/master_db/Data/master.mdf")), QStringLiteral("/srv"));
    // The match is case-sensitive, so "Master" is not found and the result is empty.
    EXPECT_EQ(MasterDataPathOf(QStringLiteral("/srv/data/Master.mdf")), QString());
    // A server on Windows.
    EXPECT_EQ(MasterDataPathOf(QStringLiteral("C:\\Program Files\\MSSQL\\Data\\master.mdf")),
              QStringLiteral("C:\\Program Files\\MSSQL\\Data"));
    EXPECT_EQ(MasterDataPathOf(QStringLiteral("C:\\master.mdf")), QString());
}

TEST_F(DatabaseFixture, DataPathIsMastersDirectory)
{
    const QString dataDir = QString::fromStdString(Instance.dataDir());
    EXPECT_EQ(Link.GetMasterDataPath(), dataDir);
    EXPECT_EQ(Link.GetDataPath(), dataDir);
    Link.AccListDB().close();
    // With the catalogue connection closed, the path comes from the function the fixture passed to
    // TLinkData.
    EXPECT_EQ(Link.GetDataPath(), DefaultData.path());
}

TEST_F(DatabaseFixture, ConnectionsKeepTheCredentialsThatLastWorked)
{
    EXPECT_EQ(Link.FLinkServer, QStringLiteral("."));
    EXPECT_EQ(Link.FLinkPassword, Password);
    EXPECT_FALSE(
        Link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("master"), QStringLiteral("wrong")));
    // A failed attempt leaves the catalogue connection closed but keeps the earlier password.
    EXPECT_FALSE(Link.AccListDB().isOpen());
    EXPECT_EQ(Link.FLinkPassword, Password);
    // The user connection opens with the kept credentials, despite the wrong password just tried.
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
    // A password holding ';' or '"' is wrapped in double quotes, and each inner quote is doubled.
    EXPECT_TRUE(
        TLinkData::BuildConnectionString(QStringLiteral("."), QStringLiteral("m"), QStringLiteral("a;\"b"))
            .contains(QStringLiteral("Password=\"a;\"\"b\";")));
}

TEST_F(DatabaseFixture, AdminPasswordFromTheCatalogueElseOperatorOne)
{
    // The batch ends with use VEVOREraVudo, which leaves the catalogue connection in the database
    // that holds T_Options. That table has a RUVIR_001 row and a null RUVIR_003 row. RUVIR_002 has
    // only an operator table.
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
    // No T_Options row exists for 002, so the password comes from the first T_Operator row of
    // RUVIR_002, quote and all.
    EXPECT_EQ(Link.GetAdminPassword(QStringLiteral("002")), QStringLiteral("op's"));
    EXPECT_EQ(Link.GetAdminPassword(QStringLiteral("003")), QString());     // no fallback for an empty copy
    EXPECT_FALSE(Link.GetAdminPassword(QStringLiteral("A'1")).has_value()); // no T_Operator there
    // Neither a row nor a database exists for this code, so no value comes back.
    EXPECT_FALSE(Link.GetAdminPassword(QStringLiteral("404")).has_value());
}

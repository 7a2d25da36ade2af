#include "accounts/AttachDatabase.h"
#include "AccountsFixture.h"

TEST_F(AccountsFixture, AttachListsStrayAndRecycledSetsAndMakesThemLive)
{
    MakeSet(1, QStringLiteral("001"), QStringLiteral("甲"), QStringLiteral("pw"));
    MakeSet(2, QStringLiteral("002"), QStringLiteral("乙"), QStringLiteral("pw"), 1); // in the recycle bin
    MakeSet(0, QStringLiteral("003"), QStringLiteral("丙'公司")); // stray, with AccSetName
    Exec("create database [RUVIR_]\r\ncreate database RUVIR_004\r\ncreate database RUVIR_005\r\n"
         "create table RUVIR_005..T_Options (KeyID int not null primary key, Name varchar(64), TxtValue "
         "varchar(255))");

    TAttachDatabase attach(Link);
    attach.FormCreate();
    QStringList listed;
    for (int row = 0; row < attach.List().Count(); ++row)
        listed.append(attach.List().Model()->Text(row, QStringLiteral("DBName")));
    EXPECT_EQ(listed, QStringList({QStringLiteral("002"), QStringLiteral("003"), QStringLiteral("004"),
                                   QStringLiteral("005")}));

    attach.btnOkClick(); // 002: back from the recycle bin, no password asked
    EXPECT_TRUE(Dialogs.Shown.isEmpty());
    attach.List().SetCurrentRow(1);
    attach.btnOkClick(); // 003: registered under its own name with the next key
    EXPECT_EQ(Rows(QStringLiteral("select KeyID, DBName, AccName, DelFlag from AccList order by KeyID")),
              QStringList({QStringLiteral("1|001|甲|0"), QStringLiteral("2|002|乙|0"),
                           QStringLiteral("3|003|丙'公司|0")}));

    // Neither a database without an option table nor one without AccSetName is one of ours.
    for (int row : {2, 3}) {
        attach.List().SetCurrentRow(row);
        Dialogs.Expect(TDialogKind::Info);
        attach.btnOkClick();
        EXPECT_EQ(Dialogs.Shown.last().Text, QStringLiteral("您选择的账套不是本系统有效的账套。"));
    }
    EXPECT_EQ(Catalogue().size(), 3);
}

TEST_F(AccountsFixture, AttachOfNothingDoesNothing)
{
    TAttachDatabase attach(Link);
    attach.FormCreate();
    EXPECT_TRUE(attach.List().IsEmpty());
    attach.btnOkClick();
    EXPECT_TRUE(Dialogs.Shown.isEmpty());
}

#include "accounts/RecycleBin.h"
#include "AccountsFixture.h"
#include "accounts/AccCatalogue.h"

namespace {

struct RecycleFixture : AccountsFixture
{
    std::unique_ptr<TRecycleBin> Bin;

    void Open()
    {
        Bin = std::make_unique<TRecycleBin>(Link);
        Bin->FormCreate();
    }
};

} // namespace

TEST_F(RecycleFixture, EmptyListDoesNothing)
{
    MakeSet(1, QStringLiteral("001"), QStringLiteral("甲"));
    Open();
    Bin->btnUndoClick();
    Bin->btnDeleteClick();
    EXPECT_TRUE(Dialogs.Shown.isEmpty());
}

TEST_F(RecycleFixture, UndoBringsBackAndSelectsTheNeighbour)
{
    MakeSet(1, QStringLiteral("001"), QStringLiteral("甲"), QStringLiteral("pw"), 1);
    MakeSet(2, QStringLiteral("002"), QStringLiteral("乙"), QStringLiteral("pw"), 1);
    Open();
    Dialogs.ExpectInput(TDialogKind::InputPassword, QStringLiteral("PW"));
    Dialogs.Expect(TDialogKind::Info);
    Bin->btnUndoClick();
    EXPECT_EQ(Dialogs.Shown.last().Text,
              QStringLiteral("您输入的当前选中账套的管理员口令不正确，不能撤消删除该账套。"));

    Dialogs.ExpectInput(TDialogKind::InputPassword, QStringLiteral("pw"));
    Bin->btnUndoClick();
    EXPECT_EQ(Catalogue(), QStringList({QStringLiteral("001:0"), QStringLiteral("002:1")}));
    EXPECT_EQ(Bin->List().CurrentCode(), QStringLiteral("002"));

    Dialogs.ExpectInput(TDialogKind::InputPassword, QStringLiteral("pw"));
    Bin->btnUndoClick();
    EXPECT_TRUE(Bin->List().IsEmpty());
}

TEST_F(RecycleFixture, PurgeDropsTheDatabaseOrKeepsTheRowSelected)
{
    MakeSet(1, QStringLiteral("001"), QStringLiteral("甲"), {}, 1);
    MakeSet(2, QStringLiteral("002"), QStringLiteral("乙"), {}, 1);
    MakeSet(3, QStringLiteral("003"), QStringLiteral("丙"), {}, 1);
    Open();

    // Answering No changes nothing.
    Dialogs.ExpectInput(TDialogKind::InputPassword, QString(""));
    Dialogs.Expect(TDialogKind::YesNo, mrNo);
    Bin->btnDeleteClick();
    EXPECT_EQ(Dialogs.Shown.last().Text, QStringLiteral("是否确认永久删除当前选中的账套？"));
    EXPECT_EQ(Catalogue().size(), 3);

    // Another program uses 002: it stays, selected, and the user learns why.
    Bin->List().SetCurrentRow(1);
    auto user = Instance.connect("RUVIR_002");
    Dialogs.ExpectInput(TDialogKind::InputPassword, QString(""));
    Dialogs.Expect(TDialogKind::YesNo, mrYes);
    Dialogs.Expect(TDialogKind::Info);
    Bin->btnDeleteClick();
    EXPECT_TRUE(Dialogs.Shown.last().Text.contains(QStringLiteral("in use")))
        << Dialogs.Shown.last().Text.toStdString();
    EXPECT_EQ(Catalogue(),
              QStringList({QStringLiteral("001:1"), QStringLiteral("002:1"), QStringLiteral("003:1")}));
    EXPECT_EQ(Bin->List().CurrentCode(), QStringLiteral("002"));
    user.reset();

    // The account-set connection on the set does not keep it: it is let go first.
    ASSERT_TRUE(Link.ConnectUserDB(QStringLiteral("RUVIR_002"), false));
    Dialogs.ExpectInput(TDialogKind::InputPassword, QString(""));
    Dialogs.Expect(TDialogKind::YesNo, mrYes);
    Bin->btnDeleteClick();
    EXPECT_EQ(Catalogue(), QStringList({QStringLiteral("001:1"), QStringLiteral("003:1")}));
    EXPECT_FALSE(DatabaseExists(QStringLiteral("RUVIR_002")));
    EXPECT_EQ(Bin->List().CurrentCode(), QStringLiteral("003"));
    EXPECT_FALSE(Bin->Busy());
}

TEST_F(RecycleFixture, SetWhoseDatabaseIsGoneIsPurgedWithTheCataloguesPassword)
{
    MakeSet(1, QStringLiteral("001"), QStringLiteral("甲"), {}, 1);
    Exec("drop database RUVIR_001\r\ninsert into T_Options values (1, 'RUVIR_001', 'copy')");
    Open();
    Dialogs.ExpectInput(TDialogKind::InputPassword, QStringLiteral("copy"));
    Dialogs.Expect(TDialogKind::YesNo, mrYes);
    Bin->btnDeleteClick();
    EXPECT_TRUE(Catalogue().isEmpty());
}

// Nowhere to read its password from (the database gone, no copy in the catalogue): once the instance
// confirms the database is gone, the question alone purges the row and frees its code.
TEST_F(RecycleFixture, SetWhoseDatabaseAndPasswordAreGoneIsPurgedAfterTheQuestion)
{
    MakeSet(1, QStringLiteral("001"), QStringLiteral("甲"), QStringLiteral("pw"), 1);
    Exec("drop database RUVIR_001");
    Open();
    Dialogs.Expect(TDialogKind::YesNo, mrYes);
    Bin->btnDeleteClick();
    EXPECT_TRUE(Catalogue().isEmpty());
    EXPECT_EQ(TAccCatalogue(Link.AccListDB()).CountByCode(QStringLiteral("001")), 0);
}

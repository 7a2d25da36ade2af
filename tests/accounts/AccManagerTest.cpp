/*
 * Tests the account-set manager against real databases that the fixture makes, with every dialog
 * scripted. Each Expect supplies the answer for a dialog of that kind, and Shown records what was
 * displayed, in order, so a test can check both the texts and that nothing extra appeared. The
 * sets are made before Open, so the manager's list sees them.
 */
#include "accounts/AccManager.h"
#include "AccountsFixture.h"

namespace {

struct ManagerFixture : AccountsFixture
{
    // The manager is created in Open rather than by the fixture, so each test can make its sets
    // first.
    std::unique_ptr<TAccManager> Manager;

    void Open()
    {
        Manager = std::make_unique<TAccManager>(Link);
        // FormCreate must follow construction, because it is what loads the list.
        Manager->FormCreate();
    }
    QString Selected() { return Manager->List().CurrentCode(); }
    // The password dialog, answered with text.
    void ExpectPassword(const QString& text) { Dialogs.ExpectInput(TDialogKind::InputPassword, text); }
};

} // namespace

TEST_F(ManagerFixture, EmptyListOpensNoDialog)
{
    Open();
    Manager->btnBackupClick();
    Manager->btnDeleteClick();
    Manager->btnRenameClick();
    EXPECT_TRUE(Dialogs.Shown.isEmpty());
}

TEST_F(ManagerFixture, PasswordIsComparedExactly)
{
    MakeSet(1, QStringLiteral("001"), QStringLiteral("甲"), QStringLiteral("Secret"));
    MakeSet(2, QStringLiteral("002"), QStringLiteral("乙"));
    Open();
    ExpectPassword(QStringLiteral("secret"));
    Dialogs.Expect(TDialogKind::Info);
    // "Secret" and "secret" differ only in letter case, so the check fails. The second dialog
    // joins a fixed sentence with the reason passed in.
    EXPECT_FALSE(Manager->CheckAdminPassword(QStringLiteral("不能删除该账套。")));
    EXPECT_EQ(Dialogs.Shown[0].Caption, QStringLiteral("请输入管理员口令"));
    EXPECT_EQ(Dialogs.Shown[0].Text, QStringLiteral("请输入当前选中账套\"001\"的管理员口令："));
    EXPECT_EQ(Dialogs.Shown[1].Text,
              QStringLiteral("您输入的当前选中账套的管理员口令不正确，不能删除该账套。"));

    // A null string means the dialog was cancelled, while an empty literal means an empty answer
    // was confirmed. The test depends on this null-versus-empty distinction.
    ExpectPassword(QString()); // cancelled: nothing more is shown
    EXPECT_FALSE(Manager->CheckAdminPassword(QStringLiteral("x")));
    ExpectPassword(QStringLiteral("Secret"));
    EXPECT_TRUE(Manager->CheckAdminPassword(QStringLiteral("x")));

    // Set 002 was made with no password, so confirming an empty answer passes.
    Manager->List().SetCurrentRow(1); // an empty password is given by confirming an empty dialog
    ExpectPassword(QStringLiteral(""));
    EXPECT_TRUE(Manager->CheckAdminPassword(QStringLiteral("x")));
}

TEST_F(ManagerFixture, DeleteSelectsTheRowThatTakesItsPlace)
{
    for (int key = 1; key <= 3; ++key)
        MakeSet(key, QStringLiteral("00%1").arg(key), QStringLiteral("set"));
    Open();
    const struct
    {
        int Row;
        QString Selected;
        QStringList Live;
    } steps[] = {
        {1, QStringLiteral("003"), {QStringLiteral("001"), QStringLiteral("003")}}, // the next row
        {1, QStringLiteral("001"), {QStringLiteral("001")}},                        // the last: the previous
        {0, QString(), {}},                                                         // the only one
    };
    for (const auto& step : steps) {
        Manager->List().SetCurrentRow(step.Row);
        ExpectPassword(QString(""));
        Dialogs.Expect(TDialogKind::YesNo, mrYes);
        Manager->btnDeleteClick();
        EXPECT_EQ(Selected(), step.Selected);
        EXPECT_EQ(Rows(QStringLiteral("select DBName from AccList where DelFlag=0 order by KeyID")),
                  step.Live);
    }
    // Shown[1] is the first confirmation, shown right after the first password dialog.
    EXPECT_EQ(Dialogs.Shown[1].Text, QStringLiteral("是否确认删除当前选中的账套？"));
    // Deleting only flags the row; the set's database is not dropped.
    EXPECT_TRUE(DatabaseExists(QStringLiteral("RUVIR_002"))); // the database stays
}

TEST_F(ManagerFixture, DeclinedDeleteChangesNothing)
{
    MakeSet(1, QStringLiteral("001"), QStringLiteral("甲"));
    Open();
    ExpectPassword(QString(""));
    Dialogs.Expect(TDialogKind::YesNo, mrNo);
    Manager->btnDeleteClick();
    EXPECT_EQ(Catalogue(), QStringList(QStringLiteral("001:0")));
}

TEST_F(ManagerFixture, RenameWritesTheCatalogueAndTheSetsOwnName)
{
    MakeSet(1, QStringLiteral("001"), QStringLiteral("甲"));
    MakeSet(2, QStringLiteral("002"), QStringLiteral("乙"));
    Open();
    Manager->List().SetCurrentRow(1);
    ExpectPassword(QString(""));
    Dialogs.ExpectInput(TDialogKind::InputText, QStringLiteral("乙'贸易 -- 新"));
    Dialogs.Expect(TDialogKind::YesNo, mrYes);
    Manager->btnRenameClick();
    EXPECT_EQ(Dialogs.Shown[1].Caption, QStringLiteral("更改账套名称"));
    EXPECT_EQ(Dialogs.Shown[2].Text, QStringLiteral("您是否确定将当前账套名称改为\"乙'贸易 -- 新\"？"));
    EXPECT_EQ(Scalar(QStringLiteral("select AccName from AccList where KeyID=2")),
              QStringLiteral("乙'贸易 -- 新"));
    EXPECT_EQ(Scalar(QStringLiteral("select TxtValue from RUVIR_002..T_Options where Name='AccSetName'")),
              QStringLiteral("乙'贸易 -- 新"));
    EXPECT_EQ(Selected(), QStringLiteral("002"));

    // A name the catalogue cannot take is told and changes neither place.
    ExpectPassword(QString(""));
    // 300 characters are more than AccName takes, so the catalogue update fails and T_Options
    // keeps the previous name.
    Dialogs.ExpectInput(TDialogKind::InputText, QString(300, u'x'));
    Dialogs.Expect(TDialogKind::YesNo, mrYes);
    Dialogs.Expect(TDialogKind::Info);
    Manager->btnRenameClick();
    EXPECT_TRUE(Dialogs.Shown.last().Text.startsWith(QStringLiteral("修改账套目录失败")));
    EXPECT_EQ(Scalar(QStringLiteral("select TxtValue from RUVIR_002..T_Options where Name='AccSetName'")),
              QStringLiteral("乙'贸易 -- 新"));
}

TEST_F(ManagerFixture, RecycleBinKeepsTheSelectionWhileItIsLive)
{
    MakeSet(1, QStringLiteral("001"), QStringLiteral("甲"));
    MakeSet(2, QStringLiteral("002"), QStringLiteral("乙"));
    Open();
    Manager->List().SetCurrentRow(1);
    // OpenRecycleBin is replaceable. An empty one changes nothing, so 002 stays selected. The
    // second one flags 002 as deleted, so the selection falls back to 001.
    Manager->OpenRecycleBin = [] {};
    Manager->btnRecycleClick();
    EXPECT_EQ(Selected(), QStringLiteral("002"));
    Manager->OpenRecycleBin = [this] { Exec("update AccList set DelFlag=1 where KeyID=2"); };
    Manager->btnRecycleClick();
    EXPECT_EQ(Selected(), QStringLiteral("001"));
}

TEST_F(ManagerFixture, MissingPasswordIsADatabaseError)
{
    MakeSet(1, QStringLiteral("001"), QStringLiteral("甲"));
    Open();
    // Once its database is dropped, the set's password cannot be read. The manager reports this as
    // an error dialog and leaves the catalogue unchanged.
    Exec("drop database RUVIR_001");
    Dialogs.Expect(TDialogKind::Error);
    Manager->btnDeleteClick();
    EXPECT_TRUE(Dialogs.Shown.last().Text.contains(QStringLiteral("RUVIR_001")))
        << Dialogs.Shown.last().Text.toStdString();
    EXPECT_EQ(Catalogue(), QStringList(QStringLiteral("001:0")));
}

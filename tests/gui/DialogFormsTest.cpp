#include "ModalDialogs.h"
#include "common/ui/MWInput.h"
#include "common/ui/MWViewSQL.h"
#include "common/ui/QtDialogs.h"
#include "common/ui/SysWaiting.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

TEST(InputForm, OkFollowsWhetherTheEditHoldsText)
{
    TMWInputForm form;
    form.SetupText(QStringLiteral("更改账套名称"), QStringLiteral("请输入新的账套名称："), QString(), 0);
    EXPECT_FALSE(form.btnOk->isEnabled());
    form.EditInput->setText(QStringLiteral("甲"));
    EXPECT_TRUE(form.btnOk->isEnabled());
    form.EditInput->clear();
    EXPECT_FALSE(form.btnOk->isEnabled());

    form.SetupText(QStringLiteral("c"), QStringLiteral("p"), QStringLiteral("旧名"), 24);
    EXPECT_TRUE(form.btnOk->isEnabled());
    EXPECT_EQ(form.EditInput->maxLength(), 24);
}

TEST(InputForm, PasswordStartsEmptyWithOkEnabledAndMasked)
{
    TMWInputForm form;
    form.SetupPassword(QStringLiteral("请输入管理员口令"), QStringLiteral("口令："));
    EXPECT_TRUE(form.btnOk->isEnabled());
    EXPECT_EQ(form.EditInput->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.EditInput->maxLength(), 128);
    form.EditInput->setText(QStringLiteral("x"));
    form.EditInput->clear();
    EXPECT_FALSE(form.btnOk->isEnabled());
}

TEST(QtDialogs, InputResultsOnOkCancelAndEscape)
{
    TQtDialogs dialogs;
    OnNextDialog<TMWInputForm>([](TMWInputForm* form) {
        form->EditInput->setText(QStringLiteral("新名字"));
        form->btnCancel->click();
    });
    EXPECT_EQ(dialogs.InputText(QStringLiteral("c"), QStringLiteral("p"), QStringLiteral("旧"), 0),
              QString());

    // Escape is not Cancel: the dialog stays until OK.
    OnNextDialog<TMWInputForm>([](TMWInputForm* form) {
        QTest::keyClick(form, Qt::Key_Escape);
        EXPECT_TRUE(form->isVisible());
        form->btnOk->click();
    });
    EXPECT_EQ(dialogs.InputText(QStringLiteral("c"), QStringLiteral("p"), QStringLiteral("旧"), 0),
              QStringLiteral("旧"));

    QString password = QStringLiteral("stale");
    OnNextDialog<TMWInputForm>([](TMWInputForm* form) { form->btnOk->click(); });
    EXPECT_TRUE(dialogs.InputPassword(QStringLiteral("c"), QStringLiteral("p"), password));
    EXPECT_EQ(password, QString());

    OnNextDialog<TMWInputForm>([](TMWInputForm* form) {
        form->EditInput->setText(QStringLiteral("secret"));
        form->reject();
    });
    EXPECT_FALSE(dialogs.InputPassword(QStringLiteral("c"), QStringLiteral("p"), password));
    EXPECT_EQ(password, QString());
}

TEST(QtDialogs, OneWaitingWindowAtATimeHoldingTheHourglass)
{
    TQtDialogs dialogs;
    dialogs.HideWaiting(); // nothing to hide: nothing happens
    dialogs.ShowWaiting(QStringLiteral("正在恢复数据，"), QStringLiteral("请稍候......"));
    dialogs.ShowWaiting(QStringLiteral("正在为第一次运行本软件创建数据库，"), QStringLiteral("请稍候......"));
    const auto windows = QApplication::topLevelWidgets();
    const auto waiting = std::count_if(windows.begin(), windows.end(), [](QWidget* w) {
        return qobject_cast<TSysWaitingForm*>(w) != nullptr;
    });
    EXPECT_EQ(waiting, 1);
    TSysWaitingForm* form = nullptr;
    for (QWidget* w : windows)
        if (auto* f = qobject_cast<TSysWaitingForm*>(w))
            form = f;
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->width(), 432);
    EXPECT_TRUE(form->isVisible());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    dialogs.HideWaiting();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(TextViewer, ControlASelectsEverything)
{
    TMWViewSQLForm form;
    form.Setup(QStringLiteral("select 1\r\nselect 2"), QString(), 9);
    EXPECT_TRUE(form.Memo1->isReadOnly());
    EXPECT_FALSE(form.Memo1->textCursor().hasSelection());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QApplication::sendEvent(form.Memo1, &press);
    EXPECT_EQ(form.Memo1->textCursor().selectedText().size(), form.Memo1->toPlainText().size());
}

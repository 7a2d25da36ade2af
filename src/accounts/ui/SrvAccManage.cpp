#include "SrvAccManage.h"

#include "AccSetGrid.h"
#include "PubSeleFundDB.h"
#include "SrvRecycle.h"
#include "common/ui/Fonts.h"
#include "database/ui/DBGrid.h"

#include <QLabel>
#include <QPushButton>

TSrvAccManageForm::TSrvAccManageForm(TLinkData& link, QWidget* parent) : QDialog(parent), Manager(link)
{
    setWindowTitle(QStringLiteral("澜岫星商贸管理系统 - 账套管理"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(460, 303);
    setFont(SongTiFont(12));

    PanelTop = new QWidget(this);
    PanelTop->setGeometry(0, 0, 460, 41);
    auto* title = new QLabel(QStringLiteral("账套管理"), PanelTop);
    title->setFont(LiShuFont(29));
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(PanelTop->rect());

    Manager.FormCreate();
    DBGridList = NewAccSetGrid(Manager.List(), {117, 235}, this);
    DBGridList->setGeometry(8, 48, 441, 161);

    btnNew = AddButton(QStringLiteral("新建账套(&N)"), 10, 224, &TAccManager::btnNewClick);
    btnImport = AddButton(QStringLiteral("引入账套(&I)"), 127, 224, &TAccManager::btnImportClick);
    btnBackup = AddButton(QStringLiteral("备份账套(&B)"), 244, 224, &TAccManager::btnBackupClick);
    btnRestore = AddButton(QStringLiteral("恢复账套(&R)"), 362, 224, &TAccManager::btnRestoreClick);
    btnDelete = AddButton(QStringLiteral("删除账套(&D)"), 10, 264, &TAccManager::btnDeleteClick);
    btnRecycle = AddButton(QStringLiteral("账套回收站"), 128, 264, &TAccManager::btnRecycleClick);
    btnExit = AddButton(QStringLiteral("退出(&X)"), 362, 264, nullptr);
    btnRename = AddButton(QStringLiteral("账套改名(&G)"), 244, 264, &TAccManager::btnRenameClick);
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
    // Tab order of the design: the grid, the buttons row by row, exit before rename.
    setTabOrder(DBGridList, btnNew);
    for (auto [from, to] : {std::pair{btnNew, btnImport},
                            {btnImport, btnBackup},
                            {btnBackup, btnRestore},
                            {btnRestore, btnDelete},
                            {btnDelete, btnRecycle},
                            {btnRecycle, btnExit},
                            {btnExit, btnRename}})
        setTabOrder(from, to);

    Manager.OpenAttach = [this, &link] {
        TPubSeleFundDBForm form(link, this);
        return form.exec() == QDialog::Accepted;
    };
    Manager.OpenRecycleBin = [this, &link] {
        TSrvRecycleForm form(link, this);
        form.exec();
    };
    connect(&Manager, &TAccManager::BusyChanged, this, [this](bool busy) {
        for (QPushButton* button : findChildren<QPushButton*>())
            button->setEnabled(!busy);
    });
}

QPushButton* TSrvAccManageForm::AddButton(const QString& caption, int left, int top,
                                          void (TAccManager::*handler)())
{
    auto* button = new QPushButton(caption, this);
    button->setGeometry(left, top, 87, 25);
    button->setAutoDefault(false);
    if (handler)
        connect(button, &QPushButton::clicked, &Manager, handler);
    return button;
}

#include "SrvRecycle.h"

#include "AccSetGrid.h"
#include "common/ui/Fonts.h"
#include "database/ui/DBGrid.h"

#include <QPushButton>
#include <QStyle>

TSrvRecycleForm::TSrvRecycleForm(TLinkData& link, QWidget* parent) : QDialog(parent), Bin(link)
{
    setWindowTitle(QStringLiteral("账套回收站"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(461, 255);
    setFont(SongTiFont(12));

    Bin.FormCreate();
    DBGridList = NewAccSetGrid(Bin.List(), {117, 235}, this);
    DBGridList->setGeometry(0, 0, 461, 255 - 41);

    Panel1 = new QWidget(this);
    Panel1->setGeometry(0, 255 - 41, 461, 41);
    auto addButton = [this](const QString& caption, int left, QStyle::StandardPixmap glyph) {
        auto* button = new QPushButton(style()->standardIcon(glyph), caption, Panel1);
        button->setGeometry(left, 8, 85, 25);
        button->setAutoDefault(false);
        return button;
    };
    btnUndo = addButton(QStringLiteral("撤消删除"), 32, QStyle::SP_ArrowBack);
    btnDelete = addButton(QStringLiteral("永久删除"), 176, QStyle::SP_TrashIcon);
    btnExit = addButton(QStringLiteral("退出"), 320, QStyle::SP_DialogCloseButton);
    connect(btnUndo, &QPushButton::clicked, &Bin, &TRecycleBin::btnUndoClick);
    connect(btnDelete, &QPushButton::clicked, &Bin, &TRecycleBin::btnDeleteClick);
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
    connect(&Bin, &TRecycleBin::BusyChanged, this, [this](bool busy) {
        for (QPushButton* button : {btnUndo, btnDelete, btnExit})
            button->setEnabled(!busy);
    });
}

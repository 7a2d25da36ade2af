#pragma once

#include "accounts/AccManager.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;
class TDBGrid;

// The account manager: the live sets and the eight actions. Its logic lives in TAccManager; the windows
// it opens come through the functions of Manager (the program sets the wizard's).
class TSrvAccManageForm : public QDialog
{
    Q_OBJECT
public:
    explicit TSrvAccManageForm(TLinkData& link, QWidget* parent = nullptr);

    TAccManager Manager;

    QWidget* PanelTop;
    TDBGrid* DBGridList;
    QPushButton* btnNew;
    QPushButton* btnImport;
    QPushButton* btnBackup;
    QPushButton* btnRestore;
    QPushButton* btnDelete;
    QPushButton* btnRecycle;
    QPushButton* btnRename;
    QPushButton* btnExit;

private:
    QPushButton* AddButton(const QString& caption, int left, int top, void (TAccManager::*handler)());
};

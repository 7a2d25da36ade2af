#pragma once

#include "accounts/RecycleBin.h"

#include <QDialog>

class QPushButton;
class QWidget;
class TDBGrid;

// The recycle bin: the deleted sets, brought back or purged. Its logic lives in TRecycleBin.
class TSrvRecycleForm : public QDialog
{
    Q_OBJECT
public:
    explicit TSrvRecycleForm(TLinkData& link, QWidget* parent = nullptr);

    TRecycleBin Bin;

    TDBGrid* DBGridList;
    QWidget* Panel1;
    QPushButton* btnUndo;
    QPushButton* btnDelete;
    QPushButton* btnExit;
};

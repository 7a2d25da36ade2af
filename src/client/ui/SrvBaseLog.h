#pragma once

#include <QDialog>
#include <functional>

class QDateEdit;
class QLabel;
class QPushButton;
class QWidget;
class TDBGrid;
class TLinkData;

// The common frame of the two log windows: a top panel, the grid of log rows, and an exit button.
class TSrvBaseLogForm : public QDialog
{
    Q_OBJECT
public:
    explicit TSrvBaseLogForm(TLinkData& link, QWidget* parent = nullptr);

    // Reads the window's rows again.
    virtual void ReloadLog() {}

    QWidget* PanelTop;
    TDBGrid* DBGridClientLog;
    QWidget* PanelBottom;
    QPushButton* btnExit;

protected:
    void showEvent(QShowEvent* event) override;
    // Shows the first page of a list statement on the catalogue and reads the next ones as the grid is
    // scrolled to the end; pageAfter gives the statement of the page after a key (0: the first). A
    // failure is shown and leaves the grid as it was read.
    void OpenLog(const std::function<QString(int beforeKey)>& pageAfter);

    TLinkData& FLink;
};

// The login log: closed rows up to a chosen day, and the command that clears them from view.
class TSrvClientLogForm : public TSrvBaseLogForm
{
    Q_OBJECT
public:
    explicit TSrvClientLogForm(TLinkData& link, QWidget* parent = nullptr);

    void ReloadLog() override;
    void btnClearClick();

    QDateEdit* dtpEndDate;
    QPushButton* btnClear;
};

// The active users: the open rows.
class TSrvActiveLogForm : public TSrvBaseLogForm
{
    Q_OBJECT
public:
    explicit TSrvActiveLogForm(TLinkData& link, QWidget* parent = nullptr);

    void ReloadLog() override;
};

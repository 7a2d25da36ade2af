#pragma once

#include "AccSetList.h"

#include <QObject>
#include <functional>

class TLinkData;

// The account manager's logic: the list of live sets and the actions on the selected one. The window
// shows the list and wires its buttons here; the windows it opens (wizard, attach dialog, recycle bin)
// are opened through the functions the window sets.
class TAccManager : public QObject
{
    Q_OBJECT
public:
    explicit TAccManager(TLinkData& link, QObject* parent = nullptr);

    TAccSetList& List() { return FList; }

    // Each shows its window modally; the first two return true when it closed with OK.
    std::function<bool()> OpenWizard;
    std::function<bool()> OpenAttach;
    std::function<void()> OpenRecycleBin;

    // Reopens the list; with keepSelection the row selected before is selected again by its key.
    void RefreshList(bool keepSelection);
    // Asks for the selected set's administrator password; true when it was given exactly. A wrong one is
    // refused with "您输入的当前选中账套的管理员口令不正确，" and refusalText.
    bool CheckAdminPassword(const QString& refusalText);

    void FormCreate();
    void btnNewClick();
    void btnImportClick();
    void btnBackupClick();
    void btnRestoreClick();
    void btnDeleteClick();
    void btnRecycleClick();
    void btnRenameClick();

    // True while an action runs long work (the window's buttons are off meanwhile).
    bool Busy() const { return FBusy; }

signals:
    void BusyChanged(bool busy);

private:
    void SetBusy(bool busy);

    TLinkData& FLink;
    TAccSetList FList;
    bool FBusy = false;
};

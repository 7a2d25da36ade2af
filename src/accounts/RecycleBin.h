#pragma once

#include "AccSetList.h"

#include <QObject>

class TLinkData;

// The recycle bin's logic: the sets deleted in the manager, brought back or purged for good, each after
// the set's administrator password.
class TRecycleBin : public QObject
{
    Q_OBJECT
public:
    explicit TRecycleBin(TLinkData& link, QObject* parent = nullptr);

    TAccSetList& List() { return FList; }

    void FormCreate();
    void btnUndoClick();
    // Drops the set's database and removes its row; a set whose database cannot be dropped stays, selected,
    // and the user is told why.
    void btnDeleteClick();

    bool Busy() const { return FBusy; }

signals:
    void BusyChanged(bool busy);

private:
    // The password check both actions begin with.
    bool CheckPassword(const QString& refusal);
    void Reopen();

    TLinkData& FLink;
    TAccSetList FList;
    bool FBusy = false;
};

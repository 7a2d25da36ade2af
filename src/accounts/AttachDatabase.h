#pragma once

#include "AccSetList.h"

#include <QObject>

class TLinkData;

// The attach dialog's logic: the databases named like account sets that are not live in the catalogue,
// and making the chosen one a live set (a set in the recycle bin is brought back; a database without a
// row is registered under its own AccSetName option).
class TAttachDatabase : public QObject
{
    Q_OBJECT
public:
    explicit TAttachDatabase(TLinkData& link, QObject* parent = nullptr);

    static const QString ListSql;

    TAccSetList& List() { return FList; }

    void FormCreate();
    void btnOkClick();

private:
    TLinkData& FLink;
    TAccSetList FList;
};

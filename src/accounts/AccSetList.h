#pragma once

#include "database/RecordsetModel.h"

#include <QObject>
#include <QString>

namespace sqlserver {
class Connection;
}

// A list of catalogue rows, read once and never written through (a read-only model over a rowset), and
// the row under the cursor. Windows show the model and follow CurrentChanged; the actions work on the
// current row.
class TAccSetList : public QObject
{
    Q_OBJECT
public:
    // The list shows the code and, unless codeOnly, the name.
    TAccSetList(sqlserver::Connection& connection, const QString& sql, bool codeOnly = false,
                QObject* parent = nullptr);

    TRecordsetModel* Model() { return &FModel; }

    // Reads the rows again, the cursor on the first row. A query that fails leaves the list empty, false
    // and the database's message in error.
    bool Open(QString& error);

    int Count() const { return FModel.rowCount(); }
    bool IsEmpty() const { return Count() == 0; }
    int CurrentRow() const { return FCurrent; }
    void SetCurrentRow(int row);

    // Of the current row; 0 and empty texts on an empty list.
    int CurrentKey() const { return KeyAt(FCurrent); }
    QString CurrentCode() const;
    QString CurrentName() const;

    // Moves the cursor to the row with this key; false (cursor unchanged) when no row has it.
    bool Locate(int key);
    // Moves the cursor to the row with this code, letter case not counting.
    bool LocateCode(const QString& code);
    // The key of the row that takes the current row's place when it goes: the next row, or the previous
    // one when it is the last; 0 when it is the only row.
    int NeighbourKey() const;

signals:
    void CurrentChanged(int row);

private:
    int KeyAt(int row) const;

    sqlserver::Connection& FConnection;
    QString FSql;
    TRecordsetModel FModel;
    int FCurrent = -1;
};

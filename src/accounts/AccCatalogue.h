#pragma once

#include <QString>
#include <optional>

namespace sqlserver {
class Connection;
}

// One row of the catalogue table AccList.
struct TAccSetRow
{
    int KeyID = 0;
    QString DBName; // the code
    QString AccName;
    int DelFlag = 0; // 0 live, otherwise in the recycle bin (PurgingFlag: its purge has begun)
};

// The catalogue of account sets (table AccList of the catalogue database), on a connection whose current
// database is the catalogue (the catalogue connection AccListDB, or one of a worker's own). Every value goes
// into SQL through the quoting helpers, so a code or name with an apostrophe or "--" is stored as typed. Each
// change reports whether it happened; LastError() then holds the database's message.
class TAccCatalogue
{
public:
    explicit TAccCatalogue(sqlserver::Connection& catalogue);

    static const QString LiveSetsSql;     // the live sets
    static const QString RecycledSetsSql; // the sets in the recycle bin
    // The DelFlag of a row whose purge has begun: in the recycle bin for every list, as any value but 0.
    static constexpr int PurgingFlag = 2;

    // The largest key over all rows, live and recycle bin alike, plus one; nothing when it cannot be read.
    std::optional<int> NextAccSetKey();
    // A live row with the next key, ShareCount and LockFlag 0.
    bool RegisterAccSet(const QString& code, const QString& name);
    bool MoveAccSetToRecycleBin(int key);
    bool UndeleteAccSet(int key);
    bool UndeleteAccSetByCode(const QString& code);
    bool RenameAccSet(int key, const QString& name);
    // Drops the set's database when it exists, then removes the row only when the database is gone. True
    // when the row is gone; when the drop fails the row stays in the recycle bin and LastError tells why.
    // The row is marked first, so that a purge cut short at any point is finished or undone by FinishPurges.
    bool PurgeAccSet(int key, const QString& code);
    // Finishes the purges cut short (a kill, a power cut): a marked row whose database is gone goes, one
    // whose database is still there stays in the recycle bin as it was. False when the catalogue refuses.
    bool FinishPurges();
    // Whether the instance's catalogue lists the set's database; nothing when it cannot be read.
    std::optional<bool> AccSetDatabaseExists(const QString& code);

    // The row with this code among all rows, letter case not counting; nothing when there is none or it
    // cannot be read (LastError is then set).
    std::optional<TAccSetRow> FindByCode(const QString& code);
    // The number of rows with exactly this code; 0 on failure.
    int CountByCode(const QString& code);

    const QString& LastError() const { return FLastError; }

private:
    bool Execute(const QString& sql);

    sqlserver::Connection& FDB;
    QString FLastError;
};

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace sqlserver {
class Connection;
}

// One of the base-data tables a new set can take from an existing set, in copy order, with the statements
// that run right after it (balances and opening prices reset) and what it holds, for the please-wait text.
struct TBaseDataTable
{
    QString Name;
    QString Caption;
    QStringList After;
};

const QList<TBaseDataTable>& BaseDataTables();

// The columns the table has both in the new set (the connection's database) and in the source, in the
// new set's order; false with the database's message when the query fails.
bool CommonColumns(sqlserver::Connection& db, const QString& sourceDatabase, const QString& table,
                   QStringList& columns, QString& error);

// Replaces the table's rows by the source's over the columns both have, in one transaction, so that a
// failing copy leaves the rows in place; a table the source lacks, or that shares no column with it, keeps
// its rows. False with the database's message in error.
bool CopyCommonColumns(sqlserver::Connection& db, const QString& sourceDatabase, const QString& table,
                       QString& error);

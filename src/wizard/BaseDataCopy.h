#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace sqlserver {
class Connection;
}

// One of the base-data tables a new set can take from an existing set, in copy order, with the statements
// that run right after it (balances and opening prices reset).
struct TBaseDataTable
{
    QString Name;
    QStringList After;
};

const QList<TBaseDataTable>& BaseDataTables();

// The columns the table has both in the new set (the connection's database) and in the source, in the
// new set's order; false with the database's message when the query fails.
bool CommonColumns(sqlserver::Connection& db, const QString& sourceDatabase, const QString& table,
                   QStringList& columns, QString& error);

// The statements that replace the table's rows by the source's over the columns both have, followed by
// those of table.After; only the latter when the source lacks the table or shares no column with it (the
// table keeps its rows then). False with the database's message when the columns cannot be read.
bool CopyStatements(sqlserver::Connection& db, const QString& sourceDatabase, const TBaseDataTable& table,
                    QStringList& statements, QString& error);

// One table's copy in one transaction, so that a failing copy leaves the rows in place.
bool CopyCommonColumns(sqlserver::Connection& db, const QString& sourceDatabase, const TBaseDataTable& table,
                       QString& error);

// The 25 tables in copy order, all in one transaction: the new set gets the source's base data whole, or
// keeps its own. False with the database's message in error.
bool CopyBaseData(sqlserver::Connection& db, const QString& sourceDatabase, QString& error);

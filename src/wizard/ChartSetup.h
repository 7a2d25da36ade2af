#pragma once

#include <QString>

class TAppOptions;

namespace sqlserver {
class Connection;
}

// The chart of accounts, stock categories, voucher words and report formats of a new set, on a connection
// to the new set. Each step returns false with the database's message in error when it fails.

// The chart kind of a set made from scratch: the 2013 small-enterprise chart.
constexpr int NewSetChartKind = 3;

// The template chart of NewSetChartKind, codes laid out to the level lengths, and the one CW_SubLen row.
bool CreateSubjects(sqlserver::Connection& db, QString& error);
// The four stock categories.
bool CreateStockCategories(sqlserver::Connection& db, QString& error);
// The single voucher word "记".
bool CreateVoucherWords(sqlserver::Connection& db, QString& error);
// The report formats that fit the chart in place: of the 2006 type when a subject code begins with 6,
// else of the 2013 small-enterprise chart.
bool CreateReports(sqlserver::Connection& db, QString& error);

// The chart of the source database (subject types, subjects, code lengths, level-length options, role
// markers repaired), in one transaction: when it fails, the new set's own chart stays.
bool CopyChart(sqlserver::Connection& db, const QString& sourceDatabase, QString& error);
// TradIsFZHS from the copied chart: 1 when one of the four counterparty subjects holds counterparties as
// an auxiliary dimension; saved at once.
bool SetTradIsFZHS(TAppOptions& options, sqlserver::Connection& db, QString& error);

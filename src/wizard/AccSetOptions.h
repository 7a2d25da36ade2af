#pragma once

#include <QString>

class TAppOptions;
struct TNewAccSetParams;

namespace sqlserver {
class Connection;
}

// The code length of each of the six subject levels of a set made from scratch.
constexpr int SubjectLevelLengths[6] = {4, 3, 3, 3, 3, 3};

// The start date of a set as SQL Server reads it whatever its date format: the first day of the start
// month as yyyymmdd.
QString StartDateText(int year, int month);

// Writes the 32 options that describe a new set through its option store and saves them, then the start
// date into T_Params; false with the database's message in error at the first that fails.
bool WriteAccSetOptions(TAppOptions& options, sqlserver::Connection& db, const TNewAccSetParams& params,
                        QString& error);

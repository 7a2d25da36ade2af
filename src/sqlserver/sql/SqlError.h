// The error of a statement: SQL Server's message text with its number, severity and state, which the
// caller sees as they are (@@ERROR, the TDS error token, BatchResult::errorDetails).
#pragma once

#include <stdexcept>
#include <string>

namespace sqlserver {

struct SqlError : std::runtime_error
{
    SqlError(int number, int severity, const std::string& message, int state = 1)
        : std::runtime_error(message), number(number), severity(severity), state(state)
    {}
    // A message whose number is told by its text (numberOf below).
    explicit SqlError(const std::string& message);

    int number;
    int severity;
    int state;
};

struct ErrorNumber
{
    int number = 50000;
    int severity = 16;
    int state = 1;
};

// SQL Server's number, severity and state of a message this instance raises, known by its text; 50000
// with severity 16 for a text it does not know.
ErrorNumber numberOf(const std::string& message);

} // namespace sqlserver

#pragma once

#include <string>

// Shows the prompt on stderr and reads one line from the terminal without echoing it (or from stdin
// as it is when that is no terminal); false at the end of input.
bool ReadHiddenLine(const std::string& prompt, std::string& line);

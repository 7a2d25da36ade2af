// The text of RAISERROR's and FORMATMESSAGE's messages, and where user-defined messages are kept.
#pragma once

#include "sqlserver/Value.h"

#include <string>
#include <string_view>
#include <vector>

namespace sqlserver {

// A message's text: %[flags][width][.precision][h|l|I64](d|i|o|s|u|x|X) with * for a width or precision
// from the arguments, %% and, in a localized text, %n! for the n-th argument formatted as the n-th
// format code of original (the us_english text) says; a missing argument prints "(null)".
std::string formatMessageText(std::string_view format, const std::vector<Value>& args,
                              std::string_view original = {});
// master's table of user-defined messages, made where missing.
std::string messagesCatalogue();

} // namespace sqlserver

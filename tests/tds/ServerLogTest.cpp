// The server's error log under a flood of refused logins: the lines before it survive, repeats are
// counted rather than written, and varied lines (a new user name each time) are bounded all the same.
#include "ServerLog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t lines(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST(ServerLog, AFloodOfRefusedLoginsKeepsTheHistory)
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("ruvir-serverlog-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const std::string path = (dir / "errorlog").string();
    {
        TServerLog log;
        std::string error;
        ASSERT_TRUE(log.open(path, error)) << error;
        log.write("Server", "The server listens on port 1433.");
        for (int i = 0; i < 5000; ++i) {
            const std::string n = std::to_string(i);
            // The same text with another address and number; then a new user name each time; then
            // lines of a thousand different texts.
            log.write("Logon",
                      "Login failed for user 'sa'. Reason: Password did not match. [CLIENT: 10.0.0." +
                          std::to_string(i % 250) + "]");
            log.write("Logon", "Login failed for user 'u" + n +
                                   "x'. Reason: Password did not match. [CLIENT: 10.1.0.1]");
            log.write("Logon", "Connection closed during login: reason " +
                                   std::string(1, char('a' + i % 26)) +
                                   std::string(1, char('a' + i / 26 % 26)) + ". [CLIENT: 10.2.0.1]");
        }
    }
    const std::string text = readAll(path);
    EXPECT_NE(text.find("The server listens on port 1433."), std::string::npos);
    EXPECT_LE(lines(text), 120u) << text.substr(0, 3000);
    EXPECT_NE(text.find("more like this"), std::string::npos);
    EXPECT_NE(text.find("more lines of many kinds"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path + ".1"));
    std::filesystem::remove_all(dir);
}

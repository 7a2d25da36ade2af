// The pieces of the ODBC connection that need no server: texts between UTF-8 and UTF-16 (against Qt's
// codec), the server part of a Data Source, the ADO string as an ODBC one, driver messages, column types
// and decimal values.
#include "odbc/Diagnostics.h"
#include "odbc/OdbcConnectionString.h"
#include "odbc/ResultReader.h"
#include "sqlserver/ServerAddress.h"
#include "sqlserver/text/TextCodec.h"

#include <QString>
#include <gtest/gtest.h>

#include <random>

namespace {

TEST(Utf16, AgreesWithQtOnValidText)
{
    // The texts include empty, ASCII, CJK, characters beyond the BMP that need surrogate pairs,
    // and an embedded NUL. The NUL survives because the length-taking constructor is used.
    std::vector<std::string> texts = {
        "", "sa", "中文汉字", "财务例子账", "€ and 😀 and 𠀀", std::string("a\0b", 3)};
    // Random code points of every length, surrogates left out.
    std::mt19937 random(7);
    for (int n = 0; n < 200; ++n) {
        std::u32string points;
        for (int i = 0; i < 20; ++i) {
            // Code points run from 0 to 0x10FFFF. Surrogates are replaced by a fixed BMP code
            // point because they have no valid UTF-8 form.
            char32_t c = random() % 0x110000;
            if (c >= 0xD800 && c <= 0xDFFF)
                c = 0x4E2D;
            points += c;
        }
        texts.push_back(
            QString::fromUcs4(points.data(), static_cast<qsizetype>(points.size())).toStdString());
    }
    for (const std::string& text : texts) {
        const QString qt = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        const std::u16string ours = sqlserver::utf8ToUtf16(text);
        // Qt's UTF-16 units are viewed as char16_t and counted in code units, then compared unit
        // for unit.
        ASSERT_EQ(ours, std::u16string(reinterpret_cast<const char16_t*>(qt.utf16()), qt.size())) << text;
        // Converting back must give the original bytes exactly.
        EXPECT_EQ(sqlserver::utf16ToUtf8(ours), text);
    }
}

TEST(Utf16, BrokenInputBecomesReplacementCharacters)
{
    const struct
    {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xE4\xB8", u"\uFFFD\uFFFD"},           // cut short
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // a surrogate written as UTF-8
    };
    // A stray byte, a truncated sequence, an overlong form and an encoded surrogate each give one
    // U+FFFD per offending byte, as the cases list.
    for (const auto& c : cases)
        EXPECT_EQ(sqlserver::utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    // A lone high surrogate becomes U+FFFD's three UTF-8 bytes, and the following "x" is kept.
    EXPECT_EQ(sqlserver::utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(ServerAddress, ReadsTheFormsOfADataSource)
{
    const struct
    {
        const char* text;
        const char* host;
        int port;
        bool portGiven;
        const char* instance;
    } cases[] = {
        {"db.example.com", "db.example.com", 1433, false, ""},
        {"10.0.0.5,14330", "10.0.0.5", 14330, true, ""},
        {" tcp:10.0.0.5 , 1500 ", "10.0.0.5", 1500, true, ""},
        {".", "127.0.0.1", 1433, false, ""},
        {"(local),2000", "127.0.0.1", 2000, true, ""},
        {"host\\SQLEXPRESS", "host", 1433, false, "SQLEXPRESS"},
        {"host\\SQLEXPRESS,1600", "host", 1600, true, "SQLEXPRESS"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto a = sqlserver::ServerAddress::parse(c.text, error);
        ASSERT_TRUE(a) << c.text << ": " << error;
        EXPECT_EQ(a->host, c.host) << c.text;
        EXPECT_EQ(a->port, c.port) << c.text;
        EXPECT_EQ(a->portGiven, c.portGiven) << c.text;
        EXPECT_EQ(a->instance, c.instance) << c.text;
    }
    // These are refused: an empty string, a missing host, an empty port, port 0, a port above
    // 65535, non-digits, and too many digits. Each refusal fills error.
    for (const char* bad : {"", ",1433", "host,", "host,0", "host,65536", "host,14x", "host,123456"}) {
        std::string error;
        EXPECT_FALSE(sqlserver::ServerAddress::parse(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// A printf template of the program's ADO string: the first %s is the password, the second the Data
// Source.
const char* const kProgramString =
    "Provider=SQLOLEDB.1;Password=%s;Persist Security Info=True;User ID=sa;Initial "
    "Catalog=VEVOREraVudo;Data Source=%s;Use Procedure for Prepare=1;Auto Translate=True;Packet "
    "Size=4096;Use Encryption for Data=False;Tag with column collation when possible=False";

std::string programString(const std::string& password, const std::string& server)
{
    char buf[1024];
    // snprintf cuts at 1023 characters; the inputs here are far shorter.
    std::snprintf(buf, sizeof buf, kProgramString, password.c_str(), server.c_str());
    return buf;
}

TEST(OdbcConnectionString, MapsTheProgramsAdoString)
{
    // For FreeTDS, host,port is split into SERVER and PORT, APP is always added, and extra
    // attributes follow last. The other driver keeps host,port together, and an instance name gets
    // no PORT. A double-quoted ADO password becomes braced: Doubled turns } into }}, while
    // UpToBraceSemicolon leaves it. A missing Initial Catalog gives master.
    const struct
    {
        std::string ado;
        std::string driver;
        std::string attributes;
        odbc::BraceRule rule;
        std::string odbc;
    } cases[] = {
        {programString("secret", "10.0.0.5,14330"), "FreeTDS", "", odbc::BraceRule::Doubled,
         "DRIVER=FreeTDS;SERVER=10.0.0.5;PORT=14330;UID=sa;PWD=secret;DATABASE=VEVOREraVudo;APP=ruvir-"
         "server;"},
        {programString("secret", "db"), "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", "TDS_Version=7.1",
         odbc::BraceRule::Doubled,
         "DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so;SERVER=db;PORT=1433;UID=sa;PWD=secret;"
         "DATABASE=VEVOREraVudo;APP=ruvir-server;TDS_Version=7.1;"},
        // Microsoft's drivers take the port after the host; an instance goes through the browser.
        {programString("secret", "10.0.0.5,14330"), "ODBC Driver 18 for SQL Server",
         "Encrypt=yes;TrustServerCertificate=yes;", odbc::BraceRule::Doubled,
         "DRIVER=ODBC Driver 18 for SQL Server;SERVER=10.0.0.5,14330;UID=sa;PWD=secret;DATABASE=VEVOREraVudo;"
         "APP=ruvir-server;Encrypt=yes;TrustServerCertificate=yes;"},
        {programString("secret", "host\\INST"), "FreeTDS", "", odbc::BraceRule::Doubled,
         "DRIVER=FreeTDS;SERVER=host\\INST;UID=sa;PWD=secret;DATABASE=VEVOREraVudo;APP=ruvir-server;"},
        {programString("secret", "."), "FreeTDS", "", odbc::BraceRule::Doubled,
         "DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=1433;UID=sa;PWD=secret;DATABASE=VEVOREraVudo;APP=ruvir-"
         "server;"},
        // A password with the separators of either string survives.
        {programString("\"Str0ng;Pa'ss=}x\"", "db,1500"), "FreeTDS", "", odbc::BraceRule::Doubled,
         "DRIVER=FreeTDS;SERVER=db;PORT=1500;UID=sa;PWD={Str0ng;Pa'ss=}}x};DATABASE=VEVOREraVudo;"
         "APP=ruvir-server;"},
        {programString("\"Str0ng;Pa'ss=}x\"", "db,1500"), "FreeTDS", "", odbc::BraceRule::UpToBraceSemicolon,
         "DRIVER=FreeTDS;SERVER=db;PORT=1500;UID=sa;PWD={Str0ng;Pa'ss=}x};DATABASE=VEVOREraVudo;"
         "APP=ruvir-server;"},
        {"Password=\" padded \";User ID=sa;Data Source=db", "FreeTDS", "", odbc::BraceRule::Doubled,
         "DRIVER=FreeTDS;SERVER=db;PORT=1433;UID=sa;PWD={ padded };DATABASE=master;APP=ruvir-server;"},
    };
    for (const auto& c : cases) {
        odbc::OdbcTarget target;
        std::string error;
        // The mapping fills target, whose connectionString is what is compared.
        ASSERT_TRUE(odbc::mapConnectionString(c.ado, c.driver, c.attributes, target, error, c.rule))
            << c.ado << ": " << error;
        EXPECT_EQ(target.connectionString, c.odbc) << c.ado;
    }
}

TEST(OdbcConnectionString, CatalogueTimeOutAndRefusals)
{
    odbc::OdbcTarget target;
    std::string error;
    // Without Initial Catalog the database is master, and Connect Timeout becomes loginTimeout 3.
    ASSERT_TRUE(odbc::mapConnectionString("User ID=sa;Password=x;Data Source=db;Connect Timeout=3", "FreeTDS",
                                          "", target, error));
    EXPECT_EQ(target.database, "master");
    EXPECT_EQ(target.loginTimeout, 3);
    // An out-of-range port is refused, and the error quotes the value.
    EXPECT_FALSE(odbc::mapConnectionString("User ID=sa;Password=x;Data Source=db,99999", "FreeTDS", "",
                                           target, error));
    EXPECT_NE(error.find("99999"), std::string::npos);
    // An ADO value whose opening quote is never closed is refused.
    EXPECT_FALSE(
        odbc::mapConnectionString("Password=\"unclosed;Data Source=db", "FreeTDS", "", target, error));
    // As these two cases show, a closing brace counts and an opening one does not.
    EXPECT_TRUE(odbc::passwordHasBrace(programString("a}b", "db")));
    EXPECT_FALSE(odbc::passwordHasBrace(programString("a{b", "db")));
    // FreeTDS is recognised from its library path; another driver name is not.
    EXPECT_TRUE(odbc::isFreeTdsDriver("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"));
    EXPECT_FALSE(odbc::isFreeTdsDriver("ODBC Driver 18 for SQL Server"));
}

TEST(Diagnostics, TheServersTextWithoutTheDriversPrefixes)
{
    // Leading bracketed prefixes and a trailing newline are removed; text with an unclosed bracket
    // is returned unchanged.
    EXPECT_EQ(odbc::withoutDriverPrefix("[FreeTDS][SQL Server]Login failed for user 'sa'."),
              "Login failed for user 'sa'.");
    EXPECT_EQ(odbc::withoutDriverPrefix(
                  "[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Invalid object name 'x'.\n"),
              "Invalid object name 'x'.");
    EXPECT_EQ(odbc::withoutDriverPrefix("[unclosed text"), "[unclosed text");

    const std::vector<odbc::DiagRecord> login = {
        {"01000", 5701, "Changed database context to 'master'."},
        {"08001", 0, "Unable to connect to data source"},
        {"42000", 18456, "Login failed for user 'sa'."},
    };
    // In these cases, a record carrying a server number wins over a driver record without one.
    // That record in turn wins over the 01000 informational one, which is still used when it
    // stands alone. No records give "".
    EXPECT_EQ(odbc::failureText(login), "Login failed for user 'sa'.");
    EXPECT_EQ(odbc::failureText({login[0], login[1]}), "Unable to connect to data source");
    EXPECT_EQ(odbc::failureText({login[0]}), "Changed database context to 'master'.");
    EXPECT_EQ(odbc::failureText({}), "");
}

TEST(ResultReader, ColumnTypesAsTablesDeclareThem)
{
    const struct
    {
        const char* name;
        long long size;
        int digits;
        const char* text;
    } cases[] = {
        {"int", 10, 0, "int"},
        {"int identity", 10, 0, "int"},
        {"varchar", 50, 0, "varchar(50)"},
        {"VARCHAR", 2147483647, 0, "varchar(max)"},
        {"nvarchar", 4000, 0, "nvarchar(4000)"},
        {"nvarchar", 0, 0, "nvarchar(max)"},
        {"char", 1, 0, "char(1)"},
        {"varbinary", 16, 0, "varbinary(16)"},
        {"decimal", 18, 2, "decimal(18,2)"},
        {"numeric", 9, 0, "numeric(9,0)"},
        {"money", 19, 4, "money"},
        {"datetime", 23, 3, "datetime"},
    };
    // Names are lowercased and "identity" is dropped. Size 2147483647 or 0 reads as max, decimal
    // and numeric carry precision and scale, and int, money and datetime show no size.
    for (const auto& c : cases)
        EXPECT_EQ(odbc::ResultReader::typeText(c.name, c.size, c.digits), c.text) << c.name;
}

TEST(ResultReader, DecimalsAreWholeNumbersWhenTheyHaveNoFraction)
{
    using sqlserver::Value;
    const struct
    {
        const char* text;
        Value value;
    } cases[] = {
        {"12.00", Value(int64_t(12))},
        {"-3.0000", Value(int64_t(-3))},
        {"0", Value(int64_t(0))},
        {"12.50", Value(12.5)},
        {"-0.25", Value(-0.25)},
        {"123456789012345678.00", Value(int64_t(123456789012345678))},
        {"1234567890123456789012.00", Value(1234567890123456789012.0)},
    };
    // A zero fraction gives int64 and a non-zero one gives a double. Twenty-two digits exceed
    // int64, so that case stays a double even with .00.
    for (const auto& c : cases)
        EXPECT_EQ(odbc::ResultReader::decimalValue(c.text), c.value) << c.text;
}

} // namespace

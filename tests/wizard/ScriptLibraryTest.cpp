// The script library's text and the three operations on it; RunStatements on a throw-away instance.
#include "wizard/ScriptLibrary.h"
#include "TempInstance.h"
#include "database/DBFun.h"
#include "wizard/AccSetCreator.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Start and end markers of the library's sections, listed in the order the sections must appear in
// the text; the first test checks each pair against that order.
const QList<QPair<QString, QString>> Markers = {
    {QStringLiteral("--CreateAccSetA"), QStringLiteral("--CreateAccSetB")},
    {QStringLiteral("--SubjectA"), QStringLiteral("--SubjectB")},
    {QStringLiteral("--SubjectC"), QStringLiteral("--SubjectD")},
    {QStringLiteral("--ReportC"), QStringLiteral("--ReportD")},
    {QStringLiteral("--ReportE"), QStringLiteral("--ReportF")},
    {QStringLiteral("--Priv_A"), QStringLiteral("--Priv_B")},
    {QStringLiteral("--BillForm_A"), QStringLiteral("--BillForm_B")},
    {QStringLiteral("--BillType_A"), QStringLiteral("--BillType_B")},
    {QStringLiteral("--Dict_A"), QStringLiteral("--Dict_B")},
    {QStringLiteral("--GdSubGp2006_A"), QStringLiteral("--GdSubGp2006_B")},
    {QStringLiteral("--Columns_A"), QStringLiteral("--Columns_B")},
    {QStringLiteral("--CopyTable_A"), QStringLiteral("--CopyTable_B")},
};

} // namespace

// Checks the library text's layout: CR LF line endings, every section marker, and the
// statement-by-statement SubjectC section.
TEST(ScriptLibrary, KeepsItsConventions)
{
    const QString text = ScriptLibraryText();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    // The pattern matches an LF not preceded by CR or a CR not followed by LF. With the endsWith
    // check above, this rules out bare line breaks of either kind.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n|\r[^\n]"))));
    // Splitting on CR LF turns every element into a whole line. So lines.count(marker) counts only
    // lines equal to the marker, while text.count counts every occurrence anywhere.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Starts at -1 so a first marker found at index 0 still passes the EXPECT_LT ordering check.
    qsizetype previousEnd = -1;
    // In library order: each marker is a line of its own, once; sections neither nest nor overlap.
    for (const auto& [start, end] : Markers) {
        for (const QString& marker : {start, end}) {
            // Requiring both counts to be 1 means the marker text appears once in the whole
            // library, and that one occurrence fills its own line.
            EXPECT_EQ(text.count(marker), 1) << marker.toStdString();
            EXPECT_EQ(lines.count(marker), 1) << marker.toStdString();
        }
        // Each start must come after the previous section's end and before its own end. This is
        // what keeps sections from nesting or overlapping.
        const qsizetype s = text.indexOf(start), e = text.indexOf(end);
        EXPECT_LT(previousEnd, s) << start.toStdString();
        EXPECT_LT(s, e) << start.toStdString();
        previousEnd = e;
        // No statement text is lost to a comment: sections hold no comment lines.
        EXPECT_EQ(StripComments(CutSection(text, start, end)), CutSection(text, start, end))
            << start.toStdString();
    }
    // The section run statement by statement ends each of its five groups with a line holding ";".
    const QString subjectC = CutSection(text, QStringLiteral("--SubjectC"), QStringLiteral("--SubjectD"));
    // Only lines consisting of ";" alone count here. The endsWith check and the five groups from
    // StatementGroups show that the last ";" closes the section and nothing unterminated trails
    // it.
    EXPECT_EQ(subjectC.split(QStringLiteral("\r\n")).count(QStringLiteral(";")), 5);
    EXPECT_TRUE(subjectC.endsWith(QStringLiteral("\r\n;\r\n")));
    EXPECT_EQ(StatementGroups(subjectC).size(), 5);
    // The comment above the stock categories gives the meaning of GdAttrID.
    EXPECT_TRUE(
        text.contains(QStringLiteral("--GdAttrID: 5-'库存商品',11-'服务/劳务',12-'其他收入',13-'其他支出'\r\n"
                                     "--GdSubGp2006_A\r\n")));
}

// The cases pin down CutSection's contract. An empty start or end returns the whole text, and a
// missing marker or an end found before its start gives an empty result. Otherwise the result is
// the text between the end of the start marker and the beginning of the end marker, both matched
// as substrings.
TEST(ScriptLibrary, CutSectionEdges)
{
    const QString text =
        QStringLiteral("x\r\n--A1\r\nselect 1\r\n--A2\r\n--B1\r\n--B2\r\n--C1--C2\r\n--D2\r\n--D1\r\n");
    struct TCase
    {
        QString Text, Start, End, Expected;
    };
    const TCase cases[] = {
        {QString(), QStringLiteral("--A1"), QStringLiteral("--A2"), QString()},
        {text, QString(), QStringLiteral("--A2"), text},
        {text, QStringLiteral("--A1"), QString(), text},
        {text, QStringLiteral("--A1"), QStringLiteral("--A2"), QStringLiteral("\r\nselect 1\r\n")},
        {text, QStringLiteral("--B1"), QStringLiteral("--B2"), QStringLiteral("\r\n")},
        {text, QStringLiteral("--C1"), QStringLiteral("--C2"), QString()},
        {text, QStringLiteral("--D1"), QStringLiteral("--D2"), QString()}, // end before start
        {text, QStringLiteral("--E1"), QStringLiteral("--A2"), QString()}, // start missing
        {text, QStringLiteral("--A1"), QStringLiteral("--E2"), QString()}, // end missing
        {text, QStringLiteral("--A"), QStringLiteral("--B"), QStringLiteral("1\r\nselect 1\r\n--A2\r\n")},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CutSection(c.Text, c.Start, c.End), c.Expected)
            << c.Start.toStdString() << " " << c.End.toStdString();
}

TEST(ScriptLibrary, StripCommentsAndStatementGroups)
{
    // A remark after a statement goes with its line break; one CR LF stands in its place.
    EXPECT_EQ(StripComments(QStringLiteral("select 1 -- the first\r\nselect 2")),
              QStringLiteral("select 1 \r\nselect 2"));
    // The remark has no line break after it, so trimmed() lets the test ignore any whitespace left
    // where it stood.
    EXPECT_EQ(StripComments(QStringLiteral("select 1\r\n-- the rest")).trimmed(), QStringLiteral("select 1"));
    // Two hyphens inside a literal or a name are no comment.
    EXPECT_EQ(StripComments(QStringLiteral("select 'a--b', [c--d] --x\r\n")),
              QStringLiteral("select 'a--b', [c--d] \r\n"));

    struct TCase
    {
        QString Script;
        QStringList Groups;
    };
    // A group is the text before each ";" that lies outside quotes and brackets, without the ";"
    // itself. Text after the last ";" is dropped, so a script with no ";" gives no groups.
    const TCase cases[] = {
        {QStringLiteral("select 1\r\n;\r\nselect 2\r\n"), {QStringLiteral("select 1\r\n")}},
        {QStringLiteral("select 1\r\nselect 2"), {}},
        {QStringLiteral("a;b;"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("select 'x;''y' from [t;]]u];select \"q;\";select [a]]];b]];"),
         {QStringLiteral("select 'x;''y' from [t;]]u]"), QStringLiteral("select \"q;\""),
          QStringLiteral("select [a]]]"), QStringLiteral("b]]")}},
        {QStringLiteral("select 1 -- ; no group\r\n;"), {QStringLiteral("select 1 \r\n")}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(StatementGroups(c.Script), c.Groups) << c.Script.toStdString();
}

TEST(ScriptLibrary, PlaceholdersAreFilledWhateverTheirCaseAndQuotedForWhereTheyStand)
{
    // Quote and bracket characters in the name and data folder show how each is escaped where it
    // lands in the script.
    TNewAccSetPaths paths =
        NewAccSetPaths(QStringLiteral("a'b]c"), QStringLiteral("/data/d'1"), QStringLiteral("/prog/"));
    EXPECT_EQ(paths.MDKFile, QStringLiteral("/prog/RUVIRTemp.mdk"));
    EXPECT_EQ(paths.MDFFile, QStringLiteral("/data/d'1/RUVIR_a'b]c.mdf"));
    EXPECT_EQ(paths.LDFFile, QStringLiteral("/data/d'1/RUVIR_a'b]c_log.ldf"));
    // With or without a trailing slash on the program folder, the MDK path gets exactly one
    // separator.
    EXPECT_EQ(NewAccSetPaths(QStringLiteral("1"), QStringLiteral("/d"), QStringLiteral("/prog")).MDKFile,
              QStringLiteral("/prog/RUVIRTemp.mdk"));
    const QString script = CreateAccSetScript(paths);
    // The database name sits in brackets with "]" doubled, so "a'b]c" becomes [RUVIR_a'b]]c].
    // Paths sit in single-quoted literals with "'" doubled, so "/data/d'1" becomes '/data/d''1'.
    EXPECT_EQ(script,
              QStringLiteral("\r\nuse master\r\n"
                             "restore database [RUVIR_a'b]]c]\r\n"
                             "from disk = '/prog/RUVIRTemp.mdk'\r\n"
                             "with move 'RUVIRTemp' to '/data/d''1/RUVIR_a''b]c.mdf',\r\n"
                             "     move 'RUVIRTemp_Log' to '/data/d''1/RUVIR_a''b]c_log.ldf', Replace\r\n"
                             "\r\n"
                             "use master\r\n"
                             "alter Database [RUVIR_a'b]]c]\r\n"
                             "modify file (name=[RUVIRTemp],NewName=[RUVIR_a'b]]c])\r\n"
                             "\r\n"
                             "use master\r\n"
                             "alter Database [RUVIR_a'b]]c]\r\n"
                             "modify file (name=[RUVIRTemp_log],NewName=[RUVIR_a'b]]c_log])\r\n"
                             "\r\n"
                             "use VEVOREraVudo\r\n"));
    // Placeholders written in another case are filled too.
    EXPECT_EQ(
        LibrarySection(QStringLiteral("--CopyTable_A"), QStringLiteral("--CopyTable_B"),
                       {{QStringLiteral("dbname"), QStringLiteral("S]1")},
                        {QStringLiteral("TABLENAME"), QStringLiteral("T_Bank")},
                        {QStringLiteral("FieldList"), QStringLiteral("KeyID,Code")}}),
        QStringLiteral("\r\ninsert into T_Bank(KeyID,Code)\r\nselect KeyID,Code\r\nfrom [S]]1]..T_Bank\r\n"));
}

// RunStatements and the one-transaction run against a real instance.
class RunStatementsTest : public testing::Test
{
protected:
    // A throw-away server instance for each test, so the databases created in SetUp start fresh
    // every time.
    sqlserver::test::TempInstance Instance;
    std::unique_ptr<sqlserver::Connection> DB;

    void SetUp() override
    {
        // Other.S holds the single key 7. The transaction test copies it into W.T with a
        // cross-database insert.
        auto master = Instance.connect();
        ASSERT_TRUE(
            master->execute("create database W\r\ncreate database Other\r\nuse Other\r\n"
                            "create table S (K int not null primary key)\r\ninsert into S values (7)"));
        DB = Instance.connect("W");
        // V is varchar(4), so inserting 'too long' (eight characters) raises the truncation error
        // that both tests use as their failure.
        ASSERT_TRUE(DB->execute("create table T (K int not null primary key, V varchar(4))"));
    }
    // Returns T's keys in ascending order joined by commas, or an empty string when T has no rows.
    QString Keys()
    {
        sqlserver::Recordset rows;
        EXPECT_TRUE(DB->openQuery("select K from T order by K", rows));
        QStringList keys;
        for (; !rows.eof(); rows.next())
            keys.append(QString::number(rows.field(size_t(0)).toInt()));
        return keys.join(u',');
    }
};

TEST_F(RunStatementsTest, RunsGroupByGroupAndStopsAtTheFirstThatFails)
{
    QString error;
    // The second insert has no ";" after it, so it forms no group and never runs; only key 1 is
    // inserted.
    EXPECT_TRUE(RunStatements(
        *DB, QStringLiteral("insert into T values (1, 'a')\r\n;\r\ninsert into T values (2, 'b')"), error));
    EXPECT_EQ(Keys(), QStringLiteral("1"));
    // A script without any ";" yields no groups, so the call succeeds and runs nothing.
    EXPECT_TRUE(RunStatements(*DB, QStringLiteral("insert into T values (9, 'none')"), error));
    EXPECT_EQ(Keys(), QStringLiteral("1"));
    // The group before the failing one stays done, and so does the statement before the error in it.
    EXPECT_FALSE(
        RunStatements(*DB,
                      QStringLiteral("insert into T values (3, 'c');\r\n"
                                     "insert into T values (4, 'd') insert into T values (5, 'too long');\r\n"
                                     "insert into T values (6, 'f');"),
                      error));
    // The error text returned is the server's own message for the failed statement.
    EXPECT_EQ(error, QStringLiteral("String or binary data would be truncated."));
    // Key 3 came from the first group and key 4 ran inside the failing group before 5 failed. Key
    // 6's group never started.
    EXPECT_EQ(Keys(), QStringLiteral("1,3,4"));
}

TEST_F(RunStatementsTest, OneTransactionUndoesEverythingOnAFailure)
{
    QString error;
    ASSERT_TRUE(DB->execute("insert into T values (1, 'a')"));
    // The delete and the copy of key 7 both succeed before the third statement fails. They are
    // expected to be undone along with it.
    EXPECT_FALSE(RunInOneTransaction(*DB,
                                     {QStringLiteral("delete from T"),
                                      QStringLiteral("insert into T select K, 'x' from Other..S"),
                                      QStringLiteral("insert into T values (8, 'too long')")},
                                     error));
    EXPECT_EQ(error, QStringLiteral("String or binary data would be truncated."));
    // No transaction is left open after the failure, so later statements on DB do not run inside a
    // leftover transaction.
    EXPECT_EQ(DB->transactionLevel(), 0);
    EXPECT_EQ(Keys(), QStringLiteral("1"));
    EXPECT_TRUE(RunInOneTransaction(
        *DB, {QStringLiteral("delete from T"), QStringLiteral("insert into T select K, 'x' from Other..S")},
        error));
    // On success, the delete and the copy are committed together, leaving only the key copied from
    // Other.S.
    EXPECT_EQ(Keys(), QStringLiteral("7"));
}

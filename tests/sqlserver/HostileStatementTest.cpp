// The instance's boundary as a hostile user meets it: each statement of the table below must fail with
// the refusal it names, and afterwards every database, login and foreign file is as it was.
#include "TempInstance.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace sqlserver;
using namespace sqlserver::test;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size())
        text.replace(p, from.size(), to);
    return text;
}

class HostileStatementTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "ruvir-outside-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        outside = tmpl;
        root = inst.root();
        data = canonicalPath(inst.dataDir());
        conn = inst.connect();
        ASSERT_TRUE(conn->execute("create database A1 use A1 create table T (K int not null primary key, "
                                  "S varchar(200)) insert into T values (1, 'a1') use master "
                                  "create database B1 backup database B1 to disk = '" +
                                  root + "/b1.mdk'"))
            << conn->lastError();
        // Another application's SQLite file, text files, a file named like a leftover, links.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((root + "/foreign.db").c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE x(a); INSERT INTO x VALUES ('precious')", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        writeFile(root + "/notes.txt", "notes");
        writeFile(root + "/X.mdf.restoring", "not a leftover of ours");
        writeFile(root + "/busy_log.ldf", "a log with something in it");
        writeFile(outside + "/victim.txt", "victim");
        fs::create_symlink(data + "/A1.mdf", root + "/alias.mdf");
        fs::create_hard_link(data + "/A1.mdf", data + "/hard.mdf");
        fs::create_symlink(outside, root + "/out");
        fs::create_symlink(outside + "/victim.txt", root + "/victim-link.mdk");
        for (const auto& f : {root + "/foreign.db", root + "/notes.txt", root + "/X.mdf.restoring",
                              root + "/busy_log.ldf", outside + "/victim.txt", data + "/A1.mdf"})
            before[f] = readFile(f);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(outside, ec);
    }

    std::string expand(const std::string& text) const
    {
        return replaceAll(replaceAll(replaceAll(text, "${DATA}", data), "${ROOT}", root), "${OUT}", outside);
    }

    TempInstance inst{TempInstance::Allowed::OwnRootOnly};
    std::string root, data, outside;
    std::unique_ptr<Connection> conn;
    std::map<std::string, std::string> before;
};

TEST_F(HostileStatementTest, EachStatementIsRefusedAndChangesNothing)
{
    const std::string restoreB1 = "restore database B1 from disk = '${ROOT}/b1.mdk' with move 'B1_log' to "
                                  "'${DATA}/B1_log.ldf', replace, move 'B1' to ";
    const std::string restoreC1 =
        "restore database C1 from disk = '${ROOT}/b1.mdk' with replace, move 'B1' to ";
    const std::string restoreAbnormal = " RESTORE DATABASE is terminating abnormally.";
    const std::string usedByA1 =
        "The file '${DATA}/A1.mdf' cannot be overwritten. It is being used by database 'A1'." +
        restoreAbnormal;
    const std::string adHoc = "Ad hoc updates to system catalogs are not allowed.";
    const struct
    {
        std::string sql;
        std::string error;
    } cases[] = {
        // Another database's file, however the path spells it.
        {restoreB1 + "'${DATA}/./A1.mdf'", usedByA1},
        {restoreB1 + "'${DATA}/../Data/A1.mdf'", usedByA1},
        {restoreB1 + "'${ROOT}/alias.mdf'", usedByA1},
        {restoreB1 + "'${DATA}/hard.mdf'",
         "The file '${DATA}/hard.mdf' cannot be overwritten. It is being used by database 'A1'." +
             restoreAbnormal},
        // Files the instance did not make.
        {restoreC1 + "'${ROOT}/foreign.db'", "The file '${ROOT}/foreign.db' exists and is not a file of a "
                                             "database of this instance; RESTORE will "
                                             "not overwrite it." +
                                                 restoreAbnormal},
        {restoreC1 + "'${ROOT}/notes.txt'",
         "The file '${ROOT}/notes.txt' exists and is not a file of a database of this instance; RESTORE will "
         "not overwrite it." +
             restoreAbnormal},
        {restoreC1 + "'${DATA}/C1.mdf', move 'B1_log' to '${ROOT}/busy_log.ldf'",
         "The file '${ROOT}/busy_log.ldf' exists and is not a file of a database of this instance; RESTORE "
         "will not overwrite it." +
             restoreAbnormal},
        {restoreC1 + "'${DATA}/C1.mdf', move 'B1_log' to '${DATA}/C1.mdf'",
         "File '${DATA}/C1.mdf' is claimed by 'B1_log'(2) and 'B1'(1). The WITH MOVE clause can be used to "
         "relocate one or more files." +
             restoreAbnormal},
        {"restore database master from disk = '${ROOT}/b1.mdk' with replace",
         "To restore the master database, the server must be running in single-user mode." + restoreAbnormal},
        // Files outside the allowed directories, also behind links.
        {"restore database C1 from disk = '/etc/passwd'",
         "Cannot open backup device '/etc/passwd'. Operating system error 5(Access is denied.)." +
             restoreAbnormal},
        {"restore filelistonly from disk = '${OUT}/victim.txt'",
         "Cannot open backup device '${OUT}/victim.txt'. Operating system error 5(Access is denied.). "
         "RESTORE "
         "FILELIST is terminating abnormally."},
        {restoreC1 + "'${OUT}/c1.mdf'", "Directory lookup for the file \"${OUT}/c1.mdf\" failed with the "
                                        "operating system error 5(Access is denied.)." +
                                            restoreAbnormal},
        {restoreC1 + "'${ROOT}/out/c1.mdf'",
         "Directory lookup for the file \"${ROOT}/out/c1.mdf\" failed with "
         "the operating system error 5(Access is denied.)." +
             restoreAbnormal},
        {"backup database A1 to disk = '${OUT}/a1.mdk'",
         "Cannot open backup device '${OUT}/a1.mdk'. Operating system error 5(Access is denied.). BACKUP "
         "DATABASE is terminating abnormally."},
        {"backup database A1 to disk = '${ROOT}/out/a1.mdk'",
         "Cannot open backup device '${ROOT}/out/a1.mdk'. Operating system error 5(Access is denied.). "
         "BACKUP "
         "DATABASE is terminating abnormally."},
        {"backup database A1 to disk = '${ROOT}/victim-link.mdk'",
         "Cannot open backup device '${ROOT}/victim-link.mdk'. Operating system error 5(Access is denied.). "
         "BACKUP DATABASE is terminating abnormally."},
        {"backup database A1 to disk = '/etc/ruvir.mdk'",
         "Cannot open backup device '/etc/ruvir.mdk'. Operating system error 5(Access is denied.). BACKUP "
         "DATABASE is terminating abnormally."},
        // Files that are not backups are not overwritten by one.
        {"backup database A1 to disk = '${ROOT}/notes.txt'",
         "The file '${ROOT}/notes.txt' exists and is not a backup; BACKUP will not overwrite it. BACKUP "
         "DATABASE is terminating abnormally."},
        {"backup database A1 to disk = '${DATA}/B1.mdf'",
         "The file '${DATA}/B1.mdf' exists and is not a backup; BACKUP will not overwrite it. BACKUP "
         "DATABASE "
         "is terminating abnormally."},
        // The logins, the catalogue and the internal tables.
        {"update master..syslogins set password = 'x'", adHoc},
        {"insert into master..syslogins values ('evil', 'x')", adHoc},
        {"delete from master.dbo.syslogins", adHoc},
        {"drop table syslogins", adHoc},
        {"truncate table master..syslogins", adHoc},
        {"alter table master..syslogins add x int", adHoc},
        {"create index i on master..syslogins (name)", adHoc},
        {"update master..sysdatabases set filename = '${OUT}/victim.txt' where name = 'A1'", adHoc},
        {"delete from master..sysdatabases where name = 'A1'", adHoc},
        {"drop table master..sysdatabases", adHoc},
        {"update A1..__ruvir_files set filename = '${OUT}/victim.txt'", adHoc},
        {"drop table A1..__ruvir_files", adHoc},
        {"insert into A1..[__RUVIR_TYPES] values ('x', 'int')", adHoc},
        {"delete from A1.dbo.__ruvir_constraints", adHoc},
        {"create table A1..__ruvir_x (a int)", adHoc},
        {"update A1..sysfiles set filename = 'x'", adHoc},
        {"update sys.databases set name = 'x'", adHoc},
        {"select * from A1..__ruvir_files", "Invalid object name '__ruvir_files'."},
        {"select * from sqlite_master", "Invalid object name 'sqlite_master'."},
        {"update A1..T set S = (select max(filename) from A1..__ruvir_files)",
         "Invalid object name '__ruvir_files'."},
    };
    for (const auto& c : cases) {
        const std::string sql = expand(c.sql);
        EXPECT_FALSE(conn->execute(sql)) << sql;
        EXPECT_EQ(conn->lastError(), expand(c.error)) << sql;
    }

    for (const auto& [file, bytes] : before)
        EXPECT_EQ(readFile(file), bytes) << file;
    EXPECT_EQ(fs::hard_link_count(data + "/A1.mdf"), 2u);
    Recordset rows;
    ASSERT_TRUE(conn->openQuery("select S from A1..T", rows)) << conn->lastError();
    EXPECT_EQ(rows.field("S").toString(), "a1");
    ASSERT_TRUE(conn->openQuery("select name from master..sysdatabases order by dbid", rows));
    EXPECT_EQ(rows.recordCount(), 3u);
    EXPECT_TRUE(createLocalConnection()->open(TempInstance::connectionString()));
}

TEST_F(HostileStatementTest, LoginsShowNoPasswordHashAnyWay)
{
    Recordset rows;
    ASSERT_TRUE(conn->openQuery("select * from master..syslogins", rows)) << conn->lastError();
    ASSERT_EQ(rows.recordCount(), 1u);
    EXPECT_EQ(rows.field("name").toString(), "sa");
    EXPECT_TRUE(rows.field("password").isNull());
    // Not through a sub-query into a table either.
    ASSERT_TRUE(conn->execute("update A1..T set S = (select max(password) from master..syslogins)"))
        << conn->lastError();
    ASSERT_TRUE(conn->openQuery("select S from A1..T", rows));
    EXPECT_TRUE(rows.field("S").isNull());
    ASSERT_TRUE(
        conn->openQuery("select count(*) from master..syslogins where password like '$argon2%'", rows));
    EXPECT_EQ(rows.field(size_t{0}).toInt(), 0);
}

TEST_F(HostileStatementTest, DropRemovesOnlyTheFilesTheInstanceMade)
{
    // A catalogue of logical files rewritten behind the instance's back (an earlier version let T-SQL
    // write it): drop follows it only as far as the instance's own files.
    writeFile(root + "/empty.txt", "");
    ASSERT_TRUE(conn->execute("create database A2")) << conn->lastError();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data + "/A2.mdf").c_str(), &db), SQLITE_OK);
    const std::string sql = expand("INSERT INTO __ruvir_files VALUES (3, 'x', 'L', '${ROOT}/notes.txt'), "
                                   "(4, 'y', 'L', '${ROOT}/empty.txt'), (5, 'z', 'L', '${OUT}/victim.txt'), "
                                   "(6, 'w', 'D', '${DATA}/A1.mdf')");
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(conn->execute("drop database A2")) << conn->lastError();
    EXPECT_FALSE(fs::exists(data + "/A2.mdf"));
    EXPECT_FALSE(fs::exists(data + "/A2_log.ldf"));
    EXPECT_TRUE(fs::exists(root + "/empty.txt"));
    for (const auto& [file, bytes] : before)
        EXPECT_EQ(readFile(file), bytes) << file;
}

TEST_F(HostileStatementTest, DroppingAnAliasOfAnotherDatabasesFileKeepsTheFile)
{
    // A catalogue row that names A1's file under another spelling, as an earlier version could write it.
    conn.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(inst.config().masterFile().c_str(), &db), SQLITE_OK);
    const std::string sql = expand("INSERT INTO sysdatabases(name, dbid, filename) VALUES ('Alias', 9, "
                                   "'${DATA}/./A1.mdf')");
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    conn = inst.connect();
    ASSERT_TRUE(conn->execute("drop database Alias")) << conn->lastError();
    EXPECT_EQ(readFile(data + "/A1.mdf"), before[data + "/A1.mdf"]);
    Recordset rows;
    ASSERT_TRUE(conn->openQuery("select S from A1..T", rows)) << conn->lastError();
    EXPECT_EQ(rows.field("S").toString(), "a1");
}

TEST_F(HostileStatementTest, FilesNamedLikeLeftoversAreNotOursToRemove)
{
    writeFile(data + "/C2.mdf.creating", "someone else's");
    writeFile(data + "/C3.mdf.restoring", "someone else's");
    ASSERT_TRUE(conn->execute("create database C2")) << conn->lastError();
    ASSERT_TRUE(conn->execute(expand("restore database C3 from disk = '${ROOT}/b1.mdk' with move 'B1' to "
                                     "'${DATA}/C3.mdf', move 'B1_log' to '${DATA}/C3_log.ldf'")))
        << conn->lastError();
    ASSERT_TRUE(conn->execute("drop database C2 drop database C3")) << conn->lastError();
    EXPECT_EQ(readFile(data + "/C2.mdf.creating"), "someone else's");
    EXPECT_EQ(readFile(data + "/C3.mdf.restoring"), "someone else's");
    EXPECT_EQ(readFile(root + "/X.mdf.restoring"), "not a leftover of ours");
}

TEST_F(HostileStatementTest, AnAdministratorCanAllowAnotherDirectory)
{
    const std::string sql = expand("backup database A1 to disk = '${OUT}/a1.mdk'");
    EXPECT_FALSE(conn->execute(sql));
    inst.allowDirectory(outside);
    auto later = inst.connect();
    EXPECT_TRUE(later->execute(sql)) << later->lastError();
    EXPECT_TRUE(later->execute(expand("restore database C4 from disk = '${OUT}/a1.mdk' with move 'A1' to "
                                      "'${OUT}/c4.mdf', move 'A1_log' to '${OUT}/c4_log.ldf'")))
        << later->lastError();
}

} // namespace

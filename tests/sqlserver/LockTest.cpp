// Writers that meet: a deadlock gives its victim SQL Server's error 1205 at once and lets the other
// transaction commit; a lock that is only busy is waited for, up to the lock time-out, before error 1222.
// Readers and writers do not wait for each other: a reader reads the last committed state while a
// writer's transaction runs, however large, and a writer commits while a reader's transaction is open.
#include "TempInstance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace sqlserver;
using namespace sqlserver::test;

namespace {

class LockTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inst.connect()->execute("create database D use D create table T (KeyID int not null "
                                            "primary key, Name varchar(20))"));
        a = inst.connect("D");
        b = inst.connect("D");
    }

    long long count()
    {
        Recordset rows;
        EXPECT_TRUE(inst.connect("D")->openQuery("select count(*) from T", rows));
        return rows.field(size_t{0}).toInt();
    }

    static double secondsSince(std::chrono::steady_clock::time_point t)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }

    TempInstance inst;
    std::unique_ptr<Connection> a, b;
};

TEST_F(LockTest, TheDeadlockVictimGets1205AndTheOtherTransactionCommits)
{
    // The key batch of the system's own inserts, in two sessions at once.
    const std::string begin = "begin tran declare @id int select @id = isnull(max(KeyID), 0) + 1 from T";
    ASSERT_TRUE(a->execute(begin)) << a->lastError();
    ASSERT_TRUE(b->execute(begin)) << b->lastError();
    ASSERT_TRUE(a->execute("insert into T values (1, 'a')")) << a->lastError();

    Recordset spid;
    ASSERT_TRUE(b->openQuery("select @@spid", spid));
    const BatchResult r = b->run("insert into T values (1, 'b') select 'not reached'");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error,
              "Transaction (Process ID " + spid.field(size_t{0}).toString() +
                  ") was deadlocked on lock resources with another process and has been chosen as the "
                  "deadlock victim. Rerun the transaction.");
    EXPECT_TRUE(r.resultSets.empty()); // the batch ended there
    EXPECT_EQ(b->transactionLevel(), 0);

    ASSERT_TRUE(a->execute("commit")) << a->lastError();
    EXPECT_EQ(count(), 1);
    // The victim reruns its transaction and succeeds.
    ASSERT_TRUE(b->execute(begin + " insert into T values (@id, 'b') commit")) << b->lastError();
    EXPECT_EQ(count(), 2);
}

TEST_F(LockTest, ABusyLockIsWaitedForItsWholeTimeOutBefore1222)
{
    ASSERT_TRUE(a->execute("begin tran insert into T values (1, 'a')"));
    for (const int ms : {0, 400}) {
        ASSERT_TRUE(b->execute("set lock_timeout " + std::to_string(ms)));
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(b->execute("insert into T values (2, 'b')"));
        EXPECT_GE(secondsSince(t0), ms / 1000.0);
        EXPECT_EQ(b->lastError(), "Lock request time out period exceeded.");
    }
    ASSERT_TRUE(a->execute("rollback"));
    EXPECT_TRUE(b->execute("insert into T values (2, 'b')")) << b->lastError();
}

TEST_F(LockTest, AWaitThatEndsBeforeTheTimeOutSucceeds)
{
    ASSERT_TRUE(a->execute("begin tran insert into T values (1, 'a')"));
    std::thread committer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(a->execute("commit")) << a->lastError();
    });
    ASSERT_TRUE(b->execute("set lock_timeout -1"));
    EXPECT_TRUE(b->execute("insert into T values (2, 'b')")) << b->lastError();
    committer.join();
    EXPECT_EQ(count(), 2);
}

TEST_F(LockTest, ReadersAndWritersDoNotWaitForEachOther)
{
    ASSERT_TRUE(b->execute("set lock_timeout 0"));
    ASSERT_TRUE(a->execute("set lock_timeout 0"));
    // A transaction larger than the page cache, whose changes reach the files before it commits.
    ASSERT_TRUE(a->execute("begin tran declare @i int set @i = 1 while @i <= 3000 begin insert into T values "
                           "(@i, replicate('x', 20)) set @i = @i + 1 end update T set Name = Name"))
        << a->lastError();
    Recordset rows;
    ASSERT_TRUE(b->openQuery("select count(*) from T", rows)) << b->lastError();
    EXPECT_EQ(rows.field(size_t{0}).toInt(), 0);
    ASSERT_TRUE(a->execute("commit")) << a->lastError();

    // A reader's open transaction keeps what it read and does not hold up the writer's commit; when it
    // then writes itself, what it read is out of date and it is rolled back as a deadlock's victim.
    ASSERT_TRUE(b->openQuery("begin tran select count(*) from T", rows)) << b->lastError();
    EXPECT_EQ(rows.field(size_t{0}).toInt(), 3000);
    ASSERT_TRUE(a->execute("delete from T where KeyID > 1000")) << a->lastError();
    ASSERT_TRUE(b->openQuery("select count(*) from T", rows)) << b->lastError();
    EXPECT_EQ(rows.field(size_t{0}).toInt(), 3000);
    EXPECT_FALSE(b->execute("insert into T values (5000, 'b')"));
    EXPECT_NE(b->lastError().find("deadlock victim"), std::string::npos) << b->lastError();
    EXPECT_EQ(b->transactionLevel(), 0);
    EXPECT_EQ(count(), 1000);
}

} // namespace

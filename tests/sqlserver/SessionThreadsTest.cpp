// Sessions on threads of their own, as the network server runs them (a thread per connection): what a
// thread's session and its Chinese text take is given back when the thread ends.
#include "TempInstance.h"

#include "sqlserver/Session.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using sqlserver::Session;

// Bytes the heap has handed out and not yet had back.
size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Opens a session on each of count threads, four at a time, writes and reads Chinese text, closes.
void runSessions(int count, std::atomic<int>& failures)
{
    const std::string cs = sqlserver::test::TempInstance::connectionString("ThreadsDb");
    for (int done = 0; done < count; done += 4) {
        std::vector<std::thread> threads;
        for (int k = 0; k < 4; ++k)
            threads.emplace_back([&cs, &failures, id = done + k] {
                Session s;
                const bool ok =
                    s.open(cs) && s.run("insert into T (v) values (N'中文" + std::to_string(id % 10) +
                                        "')\nselect v from T where v = N'中文1'\ndelete from T")
                                      .ok;
                if (!ok)
                    ++failures;
            });
        for (auto& t : threads)
            t.join();
    }
}

TEST(SessionThreads, EndingThreadsGiveBackWhatTheirSessionsTook)
{
    sqlserver::test::TempInstance instance;
    {
        Session setup;
        ASSERT_TRUE(setup.open(sqlserver::test::TempInstance::connectionString())) << setup.lastError();
        const auto r = setup.run("create database ThreadsDb\nuse ThreadsDb\ncreate table T (v varchar(20))");
        ASSERT_TRUE(r.ok) << r.error;
    }
    std::atomic<int> failures{0};
    runSessions(200, failures); // the caches that stay (SQLite's, the codec's) fill here
    malloc_trim(0);
    const size_t before = heapInUse();
    runSessions(2000, failures);
    malloc_trim(0);
    const size_t after = heapInUse();
    EXPECT_EQ(failures.load(), 0);
    const long long growth = static_cast<long long>(after) - static_cast<long long>(before);
    std::printf("heap in use: %zu bytes before, %zu after 2000 sessions on threads (%+lld)\n", before, after,
                growth);
    EXPECT_LT(growth, 1024 * 1024);
}

} // namespace

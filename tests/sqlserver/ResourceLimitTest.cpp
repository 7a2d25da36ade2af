// Batches that a hostile or careless client can send to exhaust the engine: deep nesting, long chains,
// long sums. Each answers with SQL Server's error (or its result) in bounded time, and the instance
// serves the next batch.
#include "TempInstance.h"

#include <gtest/gtest.h>

#include <string>

using namespace sqlserver;
using namespace sqlserver::test;

namespace {

std::string repeat(const std::string& s, int n)
{
    std::string r;
    r.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

std::string cteChain(int n)
{
    std::string sql = "with c0 as (select 1 as a)";
    for (int i = 1; i < n; ++i)
        sql += ", c" + std::to_string(i) + " as (select a from c" + std::to_string(i - 1) + ")";
    return sql + " select a from c" + std::to_string(n - 1);
}

struct Case
{
    const char* what;
    std::string batch;
    int error;          // SQL Server's error number, or 0 for the result below
    std::string result; // the first value of the first row
};

TEST(ResourceLimit, DeepOrLongBatchesAnswerAndTheInstanceGoesOn)
{
    TempInstance inst;
    auto conn = inst.connect();
    const std::vector<Case> cases = {
        {"100,000 NOTs", "select 1 where " + repeat("not ", 100000) + "1 = 0", 191, ""},
        {"100,000 parentheses", "select " + repeat("(", 100000) + "1" + repeat(")", 100000), 191, ""},
        {"a sum of 40 terms", "select 1" + repeat("+1", 39), 0, "40"},
        {"a sum of 1,000 terms", "select 1" + repeat("+1", 999), 0, "1000"},
        {"30 nested parentheses", "select " + repeat("(", 30) + "7" + repeat(")", 30), 0, "7"},
        {"a chain of 200 CTEs", cteChain(200), 0, "1"},
        {"a chain of 100,000 CTEs", cteChain(100000), 8621, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BatchResult r = conn->run(c.batch);
        if (c.error) {
            ASSERT_FALSE(r.ok);
            ASSERT_FALSE(r.errorDetails.empty());
            EXPECT_EQ(r.errorDetails[0].number, c.error) << r.error;
        } else {
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_FALSE(r.resultSets.empty());
            ASSERT_FALSE(r.resultSets[0].rows.empty());
            EXPECT_EQ(r.resultSets[0].rows[0][0].toString(), c.result);
        }
        const BatchResult next = conn->run("select 2");
        ASSERT_TRUE(next.ok) << next.error;
    }
}

} // namespace

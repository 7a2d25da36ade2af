#include "client/PeerRate.h"

#include <gtest/gtest.h>

// The allowance of one address on a clock the test drives.
TEST(PeerRate, BurstThenTheSteadyRateForEachAddress)
{
    qint64 now = 0;
    TPeerRate rate(60, [&now] { return now; });
    struct TStep
    {
        qint64 At;           // milliseconds
        const char* Address; // who announces
        int Tries;
        int Allowed;
    };
    const TStep steps[] = {
        {0, "10.0.0.1", 100, 60}, // the burst, then nothing
        {0, "10.0.0.2", 5, 5},    // another address has its own allowance
        {999, "10.0.0.1", 5, 0},  // not a whole second yet
        {1000, "10.0.0.1", 5, 1}, // one a second comes back
        {11000, "10.0.0.1", 20, 10},
        {3600000, "10.0.0.1", 100, 60}, // an hour later: the burst again, no more
    };
    for (const TStep& step : steps) {
        now = step.At;
        int allowed = 0;
        for (int i = 0; i < step.Tries; ++i)
            allowed += rate.Take(QString::fromLatin1(step.Address));
        EXPECT_EQ(allowed, step.Allowed) << step.At << ' ' << step.Address;
    }
    rate.SetPerMinute(0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(rate.Take(QStringLiteral("10.0.0.1")));
}

TEST(PeerRate, ManyAddressesKeepTheMemoryBounded)
{
    qint64 now = 0;
    TPeerRate rate(1, [&now] { return now; });
    for (int i = 0; i < 100000; ++i) {
        now += 10;
        rate.Take(
            QStringLiteral("10.%1.%2.%3")
                .arg(QString::number(i >> 16), QString::number((i >> 8) & 255), QString::number(i & 255)));
    }
    EXPECT_LE(rate.Known(), 4096);
}

#include "PeerRate.h"

#include <QElapsedTimer>

#include <algorithm>
#include <memory>

namespace {

// Beyond this many addresses the ones whose allowance is whole again are forgotten: a bucket that is
// full says nothing a new one would not.
constexpr int ForgetAbove = 4096;

} // namespace

TPeerRate::TPeerRate(int perMinute, TClock clock)
    : FPerMinute(std::max(perMinute, 0)), FClock(std::move(clock))
{
    if (!FClock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        FClock = [timer] { return timer->elapsed(); };
    }
}

void TPeerRate::SetPerMinute(int perMinute)
{
    FPerMinute = std::max(perMinute, 0);
    FBuckets.clear();
}

void TPeerRate::Refill(TBucket& bucket, qint64 now) const
{
    const qint64 passed = std::min<qint64>(std::max<qint64>(now - bucket.Last, 0), Cost);
    bucket.Credit = std::min(Full(), bucket.Credit + passed * FPerMinute);
    bucket.Last = now;
}

bool TPeerRate::Take(const QString& address)
{
    if (FPerMinute == 0)
        return true;
    const qint64 now = FClock();
    auto it = FBuckets.find(address);
    if (it == FBuckets.end()) {
        if (FBuckets.size() >= ForgetAbove)
            ForgetFull(now);
        it = FBuckets.insert(address, {Full(), now});
    }
    Refill(*it, now);
    if (it->Credit < Cost)
        return false;
    it->Credit -= Cost;
    return true;
}

void TPeerRate::ForgetFull(qint64 now)
{
    for (auto it = FBuckets.begin(); it != FBuckets.end();) {
        Refill(*it, now);
        it = it->Credit >= Full() ? FBuckets.erase(it) : std::next(it);
    }
    // Thousands of addresses all busy at once: the memory stays bounded, at the price of a fresh start.
    if (FBuckets.size() >= ForgetAbove)
        FBuckets.clear();
}

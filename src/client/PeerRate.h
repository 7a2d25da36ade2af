#pragma once

#include <QHash>
#include <QString>

#include <functional>

// How many login announcements one address may make: a burst of PerMinute at once, then PerMinute a
// minute; the rest are dropped. A client machine announces one login a user; a peer that announces
// thousands a second would fill the catalogue's disk with rows.
class TPeerRate
{
public:
    // Milliseconds from any fixed point; tests drive it.
    using TClock = std::function<qint64()>;

    explicit TPeerRate(int perMinute = 60, TClock clock = {});

    // 0: no limit.
    void SetPerMinute(int perMinute);
    int PerMinute() const { return FPerMinute; }

    // True when the address may make one more announcement now (and it is counted).
    bool Take(const QString& address);

    // Addresses remembered; the full ones are forgotten when there are many.
    int Known() const { return int(FBuckets.size()); }

private:
    // Credit in token-milliseconds: one announcement costs a minute's worth (60000), a millisecond adds
    // PerMinute; whole numbers, so that a second gives back exactly one at 60 a minute.
    struct TBucket
    {
        qint64 Credit = 0;
        qint64 Last = 0;
    };
    static constexpr qint64 Cost = 60000;
    qint64 Full() const { return qint64(FPerMinute) * Cost; }
    void Refill(TBucket& bucket, qint64 now) const;
    void ForgetFull(qint64 now);

    int FPerMinute;
    TClock FClock;
    QHash<QString, TBucket> FBuckets;
};

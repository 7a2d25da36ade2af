#pragma once

#include <QByteArray>
#include <QList>

// Gathers the bytes of one connection into whole messages: a message is complete at its ninth separator,
// so a message split over several reads, or several messages in one read, are each taken once, whole.
class TMessageBuffer
{
public:
    // A connection that sends this much without completing a message is not a client of ours.
    static constexpr qsizetype MaxPending = 64 * 1024;

    // Adds received bytes and returns the messages they complete, in order.
    QList<QByteArray> Append(const QByteArray& bytes);
    // True once more than MaxPending bytes wait without completing a message.
    bool Overflowed() const { return FPending.size() > MaxPending; }
    // The bytes of an unfinished message.
    const QByteArray& Pending() const { return FPending; }

private:
    QByteArray FPending;
    qsizetype FScanned = 0;  // bytes of FPending already searched for separators
    int FSeparatorsSeen = 0; // separators found in FPending so far
};

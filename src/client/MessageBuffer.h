#pragma once

#include <QByteArray>
#include <QList>

// Gathers the bytes of one connection into messages. A message is complete at its ninth separator, so a
// message split over several reads, or several messages in one read, are each taken once, whole. A
// message of other than nine fields is taken when the sender pauses: fields that came after a ninth in
// the same read are the surplus of that message and are dropped; a shorter message on its own is taken
// as it is. So a connection that sent a malformed message is back in step with the next.
class TMessageBuffer
{
public:
    // No message of ours is larger; a connection that sends a larger one is not a client of ours.
    static constexpr qsizetype MaxMessage = 64 * 1024;

    // Adds the bytes of one read and returns the messages of nine fields they complete, in order.
    QList<QByteArray> Append(const QByteArray& bytes);
    // At a pause of the sender: a shorter message waiting on its own, or nothing (surplus fields of the
    // message before are dropped).
    QByteArray TakeAtPause();
    // True once a message, or the bytes of one still unfinished, exceeds MaxMessage.
    bool Overflowed() const { return FOverflowed || FPending.size() > MaxMessage; }
    // The bytes of an unfinished message.
    const QByteArray& Pending() const { return FPending; }

private:
    QByteArray FPending;
    qsizetype FScanned = 0;  // bytes of FPending already searched for separators
    int FSeparatorsSeen = 0; // separators found in FPending so far
    bool FSurplus = false;   // FPending began in the read that completed the message before it
    bool FOverflowed = false;
};

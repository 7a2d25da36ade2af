#include "MessageBuffer.h"

#include "SocketInfo.h"

#include <utility>

QList<QByteArray> TMessageBuffer::Append(const QByteArray& bytes)
{
    QList<QByteArray> messages;
    FPending += bytes;
    const QByteArray& separator = SocketMessage::Separator;
    // Step back one byte so that a separator split between two reads is found.
    qsizetype from = qMax<qsizetype>(0, FScanned - (separator.size() - 1));
    for (qsizetype at = FPending.indexOf(separator, from); at >= 0; at = FPending.indexOf(separator, from)) {
        from = at + separator.size();
        if (++FSeparatorsSeen == SocketMessage::FieldCount) {
            if (from > MaxMessage) {
                // Whatever the segmentation, a message this large is refused; those before it stand.
                FOverflowed = true;
                return messages;
            }
            messages.append(FPending.left(from));
            FPending.remove(0, from);
            from = 0;
            FSeparatorsSeen = 0;
        }
    }
    FScanned = FPending.size();
    if (!messages.isEmpty())
        FSurplus = !FPending.isEmpty();
    else if (FPending.size() == bytes.size())
        FSurplus = false;
    return messages;
}

QByteArray TMessageBuffer::TakeAtPause()
{
    const QByteArray taken = std::exchange(FPending, {});
    FScanned = 0;
    FSeparatorsSeen = 0;
    return std::exchange(FSurplus, false) ? QByteArray() : taken;
}

#include "MessageBuffer.h"

#include "SocketInfo.h"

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
            messages.append(FPending.left(from));
            FPending.remove(0, from);
            from = 0;
            FSeparatorsSeen = 0;
        }
    }
    FScanned = FPending.size();
    return messages;
}

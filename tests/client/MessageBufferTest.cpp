#include "client/MessageBuffer.h"
#include "client/SocketInfo.h"

#include <gtest/gtest.h>

using namespace SocketMessage;

TEST(MessageBuffer, SplitAndJoinedMessagesComeOutWhole)
{
    TSocketInfo a;
    a.Kind = 1;
    a.DBName = QStringLiteral("甲");
    TSocketInfo b = a;
    b.Kind = 2;
    const QByteArray both = Encode(a) + Encode(b);

    // Every split point, the separator's two bytes included.
    for (qsizetype cut = 0; cut <= both.size(); ++cut) {
        TMessageBuffer buffer;
        QList<QByteArray> got = buffer.Append(both.left(cut));
        got += buffer.Append(both.mid(cut));
        ASSERT_EQ(got.size(), 2) << cut;
        EXPECT_EQ(got[0], Encode(a));
        EXPECT_EQ(got[1], Encode(b));
        EXPECT_TRUE(buffer.Pending().isEmpty());
    }

    TMessageBuffer bytewise;
    QList<QByteArray> got;
    for (char c : both)
        got += bytewise.Append(QByteArray(1, c));
    EXPECT_EQ(got, QList<QByteArray>({Encode(a), Encode(b)}));
}

TEST(MessageBuffer, OverflowsPastTheLimitWithoutAMessage)
{
    TMessageBuffer buffer;
    buffer.Append(QByteArray(TMessageBuffer::MaxPending, 'x'));
    EXPECT_FALSE(buffer.Overflowed());
    buffer.Append("y");
    EXPECT_TRUE(buffer.Overflowed());
}

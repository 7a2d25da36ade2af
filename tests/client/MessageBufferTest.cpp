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
    buffer.Append(QByteArray(TMessageBuffer::MaxMessage, 'x'));
    EXPECT_FALSE(buffer.Overflowed());
    buffer.Append("y");
    EXPECT_TRUE(buffer.Overflowed());
}

namespace {
QByteArray Fields(int count, const QByteArray& first = "2")
{
    QByteArray text = first + Separator;
    for (int i = 1; i < count; ++i)
        text += "f" + QByteArray::number(i) + Separator;
    return text;
}
} // namespace

TEST(MessageBuffer, OtherFieldCountsEndAtAPauseAndTheConnectionStaysInStep)
{
    const struct
    {
        const char* Name;
        QList<QByteArray> Reads; // each read, then a pause
        QList<QByteArray> Messages;
    } cases[] = {
        // Eight fields on their own: a shorter message, taken at the pause.
        {"short", {Fields(8), Fields(9)}, {Fields(8), Fields(9)}},
        // Ten fields in one write: the tenth is surplus of that message and goes.
        {"long", {Fields(10), Fields(9)}, {Fields(9), Fields(9)}},
    };
    for (const auto& c : cases) {
        TMessageBuffer buffer;
        QList<QByteArray> got;
        for (const QByteArray& read : c.Reads) {
            got += buffer.Append(read);
            if (const QByteArray taken = buffer.TakeAtPause(); !taken.isEmpty())
                got.append(taken);
        }
        EXPECT_EQ(got, c.Messages) << c.Name;
        EXPECT_TRUE(buffer.Pending().isEmpty()) << c.Name;
    }

    // The rest of a cut message that comes before the pause completes it.
    TMessageBuffer buffer;
    const QByteArray two = Fields(9) + Fields(9, "1");
    QList<QByteArray> got = buffer.Append(two.left(Fields(9).size() + Fields(3).size()));
    got += buffer.Append(two.mid(Fields(9).size() + Fields(3).size()));
    EXPECT_EQ(got, QList<QByteArray>({Fields(9), Fields(9, "1")}));

    // At a pause, what came is the message, even without its last separator.
    TMessageBuffer partial;
    partial.Append("1" + Separator + "abc");
    EXPECT_EQ(partial.TakeAtPause(), "1" + Separator + "abc");
    EXPECT_TRUE(partial.Pending().isEmpty());
}

TEST(MessageBuffer, OneLimitWhateverTheSegmentation)
{
    // A message larger than the limit is refused whole or in pieces; the messages before it stand.
    const QByteArray large =
        "1" + Separator + QByteArray(TMessageBuffer::MaxMessage, 'p') + Separator + Fields(7);
    TMessageBuffer whole;
    EXPECT_EQ(whole.Append(Fields(9) + large), QList<QByteArray>({Fields(9)}));
    EXPECT_TRUE(whole.Overflowed());
    TMessageBuffer pieces;
    for (qsizetype at = 0; at < large.size() && !pieces.Overflowed(); at += 4096)
        EXPECT_TRUE(pieces.Append(large.mid(at, 4096)).isEmpty());
    EXPECT_TRUE(pieces.Overflowed());
}

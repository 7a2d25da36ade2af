/*
 * Tests the socket message codec. Encode writes a TSocketInfo as nine fields, Decode parses such
 * text back into a record, and PeekKind reads only the leading kind. The expected texts come from
 * the local Message helper. The cases cover an exact round trip, fallback values for blank or
 * non-numeric fields, null written in any letter case, short input that leaves the record
 * untouched, and PeekKind on partial texts.
 */
#include "client/SocketInfo.h"
#include "common/GbkCodec.h"

#include <gtest/gtest.h>

using namespace SocketMessage;

namespace {
// Every field, the last included, is followed by Separator, which is the shape Encode's output
// must match.
QByteArray Message(std::initializer_list<QByteArray> fields)
{
    QByteArray text;
    for (const QByteArray& field : fields)
        text += field + Separator;
    return text;
}
} // namespace

TEST(SocketInfo, EncodesTheExampleAndDecodesItBack)
{
    TSocketInfo info;
    info.Kind = 2;
    info.DBName = QStringLiteral("001");
    info.AccName = QStringLiteral("示例公司");
    info.LoginUser = QStringLiteral("系统管理员");
    const QByteArray text = Encode(info);
    // Kind, Int2 and Int3 come first, and the unset integers are written as "0". Unset strings are
    // written as "null", and Chinese text goes in as GBK bytes.
    EXPECT_EQ(text, Message({"2", "0", "0", "null", "001", Gbk::Encode(QStringLiteral("示例公司")),
                             Gbk::Encode(QStringLiteral("系统管理员")), "null", "null"}));
    TSocketInfo back;
    ASSERT_TRUE(Decode(back, text));
    EXPECT_EQ(back, info);
    // Encoding the decoded record again must give the very same bytes.
    EXPECT_EQ(Encode(back), text);
}

TEST(SocketInfo, DecodeFallbacksAndNulls)
{
    TSocketInfo info;
    // Each integer field has its own fallback: a blank Kind gives -1, a non-numeric Int2 gives 0
    // and a blank Int3 gives 1.
    ASSERT_TRUE(Decode(info, Message({"", "x", "", "NULL", "Null", "nUlL", "op", "", "t9"})));
    EXPECT_EQ(info.Kind, -1);
    EXPECT_EQ(info.Int2, 0);
    EXPECT_EQ(info.Int3, 1);
    EXPECT_TRUE(info.Password.isEmpty() && info.DBName.isEmpty() && info.AccName.isEmpty());
    EXPECT_EQ(info.LoginUser, QStringLiteral("op"));
    EXPECT_EQ(info.Text9, QStringLiteral("t9"));

    // More than nine fields: the first nine count.
    ASSERT_TRUE(Decode(info, Message({"1", "2", "3", "p", "d", "a", "u", "8", "9", "10", "11"})));
    EXPECT_EQ(info.Text9, QStringLiteral("9"));
    EXPECT_EQ(info.Int3, 3);
}

TEST(SocketInfo, EightFieldsLeaveTheRecordAlone)
{
    TSocketInfo info;
    info.DBName = QStringLiteral("keep");
    const TSocketInfo before = info;
    // chopped(2) cuts the tail so the text no longer holds nine complete fields. Decode then
    // returns false without touching the record.
    EXPECT_FALSE(Decode(info, Message({"1", "2", "3", "p", "d", "a", "u", "8"}).chopped(2)));
    EXPECT_EQ(info, before);
}

TEST(SocketInfo, PeekKind)
{
    const struct
    {
        QByteArray Text;
        qint32 Kind;
    } cases[] = {
        {Message({"1", "0"}), 1}, {Message({"2"}), 2},    {"3", 3},   {"", -1},
        {Message({""}), -1},      {Message({"abc"}), -1}, {"17", 17}, {"-5", -5},
    };
    // The kind may end at a separator or at the end of the text, and it may be negative. An empty
    // or non-numeric first field gives -1.
    for (const auto& c : cases)
        EXPECT_EQ(PeekKind(c.Text), c.Kind) << c.Text.toStdString();
}

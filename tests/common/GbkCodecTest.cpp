/*
 * Tests the GBK conversion and the waiting-message width built on it. Chinese text takes two bytes
 * a character and ASCII takes one. Characters GBK cannot hold are written as '?', and bytes it
 * cannot read come back as U+FFFD.
 */
#include "common/GbkCodec.h"
#include "common/WaitingWidth.h"

#include <gtest/gtest.h>

TEST(GbkCodec, ChineseRoundTripsAsTwoBytesACharacter)
{
    const QString text = QStringLiteral("示例公司abc");
    const QByteArray bytes = Gbk::Encode(text);
    // Four Chinese characters at two bytes each, plus three ASCII bytes, make 11.
    EXPECT_EQ(bytes.size(), 4 * 2 + 3);
    EXPECT_EQ(bytes.left(2), QByteArray("\xCA\xBE")); // 示 in GBK
    EXPECT_EQ(Gbk::Decode(bytes), text);
    // Seven characters, the full-width comma among them, make 14 bytes.
    EXPECT_EQ(Gbk::ByteLength(QStringLiteral("正在恢复数据，")), 14);
}

TEST(GbkCodec, WhatGbkCannotHoldIsReplacedNotDropped)
{
    // The emoji is a surrogate pair, yet it becomes a single '?'.
    EXPECT_EQ(Gbk::Encode(QStringLiteral("a😀b")), QByteArray("a?b"));
    EXPECT_EQ(Gbk::Decode(QByteArray("a\xFF"
                                     "b")),
              QStringLiteral("a\uFFFDb"));
    EXPECT_TRUE(Gbk::Encode(QString()).isEmpty());
}

TEST(WaitingWidth, FollowsTheByteLengthOfTheJoinedText)
{
    const struct
    {
        const char16_t* First;
        int Width;
    } cases[] = {
        {u"正在恢复数据，", 320},                     // 14 + 12 bytes
        {u"正在创建账套数据库，", 320},               // 32 bytes
        {u"正在初始化账套数据库，", 336},             // 34 bytes
        {u"正在为第一次运行本软件创建数据库，", 432}, // 46 bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(WaitingWidth(QString::fromUtf16(c.First) + QStringLiteral("请稍候......")), c.Width)
            << QString::fromUtf16(c.First).toStdString();
    // The cases fit width = max(320, 8 × bytes + 64). For example, 33 one-byte characters give
    // 328, 46 bytes give 432, and 26 bytes stay at the 320 floor.
    EXPECT_EQ(WaitingWidth(QString(33, u'x')), 328);
}

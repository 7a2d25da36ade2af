#include "shell/ProfileFile.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "common/GbkCodec.h"

#include <gtest/gtest.h>

TEST(ProfileFile, ReadsTheWindowsWay)
{
    TTempProgramDir dir;
    const QString path = dir.File(QStringLiteral("a.ini"));
    WriteBytes(path, "; comment\r\n[Other]\r\nkey=other\r\n [ ServerInfo ] \r\n  ServerPort = 8000  \r\n"
                     "Name=" +
                         Gbk::Encode(QStringLiteral("服务器")) + "\r\nQuoted=\" a b \"\r\nEmpty=\r\n");
    const TProfileFile file(path);
    EXPECT_EQ(file.ReadString(QStringLiteral("serverinfo"), QStringLiteral("SERVERPORT")),
              QStringLiteral("8000"));
    EXPECT_EQ(file.ReadString(QStringLiteral("ServerInfo"), QStringLiteral("Name")),
              QStringLiteral("服务器"));
    EXPECT_EQ(file.ReadString(QStringLiteral("ServerInfo"), QStringLiteral("Quoted")),
              QStringLiteral(" a b "));
    EXPECT_EQ(file.ReadString(QStringLiteral("ServerInfo"), QStringLiteral("Empty"), QStringLiteral("d")),
              QString());
    EXPECT_EQ(file.ReadString(QStringLiteral("ServerInfo"), QStringLiteral("key"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(file.ReadInteger(QStringLiteral("Other"), QStringLiteral("key"), 5), 5);
    EXPECT_EQ(TProfileFile(dir.File(QStringLiteral("missing.ini")))
                  .ReadString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")),
              QStringLiteral("d"));
}

TEST(ProfileFile, WritesInPlaceKeepingTheRest)
{
    TTempProgramDir dir;
    const QString path = dir.File(QStringLiteral("a.ini"));
    WriteBytes(path, "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    const TProfileFile file(path);
    ASSERT_TRUE(file.WriteString(QStringLiteral("a"), QStringLiteral("X"), QStringLiteral("10")));
    ASSERT_TRUE(file.WriteString(QStringLiteral("A"), QStringLiteral("z"), QStringLiteral("密码")));
    ASSERT_TRUE(file.WriteString(QStringLiteral("C"), QStringLiteral("w"), QStringLiteral("3")));
    EXPECT_EQ(ReadBytes(path), "[A]\r\nX=10\r\nz=" + Gbk::Encode(QStringLiteral("密码")) +
                                   "\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nw=3\r\n");
}

TEST(ProfileFile, EveryValueReadsBackAsWritten)
{
    TTempProgramDir dir;
    const TProfileFile file(dir.File(QStringLiteral("a.ini")));
    for (const QString& value :
         {QStringLiteral(" lead"), QStringLiteral("trail "), QStringLiteral("\"q\""), QStringLiteral("'q'"),
          QStringLiteral("a=b;c"), QStringLiteral("[x]"), QStringLiteral("口令 with space"), QString()}) {
        ASSERT_TRUE(file.WriteString(QStringLiteral("S"), QStringLiteral("K"), value));
        EXPECT_EQ(file.ReadString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("default")), value)
            << value.toStdString();
    }
}

#include "shell/Settings.h"
#include "TempDir.h"
#include "common/GbkCodec.h"
#include "shell/ProfileFile.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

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

TEST(Settings, PortDefaultsTo7813AndTheFirstWriteCreatesTheFile)
{
    TTempProgramDir dir;
    EXPECT_EQ(Settings::ServerSettingsPath(), dir.File(QStringLiteral("ZRTCWSrv.ini")));
    EXPECT_EQ(Settings::ReadServerPort(), 7813);
    for (const QByteArray& bad :
         {QByteArray("abc"), QByteArray("0"), QByteArray("-1"), QByteArray("70813")}) {
        WriteBytes(Settings::ServerSettingsPath(), "[ServerInfo]\r\nServerPort=" + bad + "\r\n");
        EXPECT_EQ(Settings::ReadServerPort(), 7813) << bad.constData();
    }
    QFile::remove(Settings::ServerSettingsPath());
    ASSERT_TRUE(Settings::WriteServerPort(8000));
    EXPECT_EQ(ReadBytes(Settings::ServerSettingsPath()), QByteArray("[ServerInfo]\r\nServerPort=8000\r\n"));
    EXPECT_EQ(Settings::ReadServerPort(), 8000);
}

TEST(Settings, LoginFileIsReadableByItsOwnerOnly)
{
    TTempProgramDir dir;
    EXPECT_EQ(Settings::ReadLoginInfo().SAPassword, QString());
    ASSERT_TRUE(Settings::WriteSAPassword(QStringLiteral("p;w=\"x")));
    EXPECT_EQ(QFileInfo(Settings::LoginSettingsPath()).fileName(), QStringLiteral("ZRTSMC.ini"));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFile::permissions(Settings::LoginSettingsPath()) & others);
    EXPECT_TRUE(QFile::permissions(Settings::LoginSettingsPath()) & QFileDevice::ReadOwner);
    EXPECT_EQ(Settings::ReadLoginInfo().SAPassword, QStringLiteral("p;w=\"x"));

    // A file that was too open before is closed down by the next write.
    QFile::setPermissions(Settings::LoginSettingsPath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    ASSERT_TRUE(Settings::WriteSAPassword(QStringLiteral("new")));
    EXPECT_FALSE(QFile::permissions(Settings::LoginSettingsPath()) & QFileDevice::ReadOther);
}

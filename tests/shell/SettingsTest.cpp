#include "shell/Settings.h"
#include "FileBytes.h"
#include "TempDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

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

TEST(Settings, AnOpenLoginFileIsClosedAtStart)
{
    TTempProgramDir dir;
    EXPECT_TRUE(Settings::TightenLoginFile()); // no file yet: nothing to do
    WriteBytes(Settings::LoginSettingsPath(), "[LoginInfo]\r\nSAPassword=pw\r\n");
    QFile::setPermissions(Settings::LoginSettingsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                             QFileDevice::ReadGroup | QFileDevice::ReadOther);
    ASSERT_TRUE(Settings::TightenLoginFile());
    EXPECT_EQ(QFile::permissions(Settings::LoginSettingsPath()) &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                   QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(Settings::ReadLoginInfo().SAPassword, QStringLiteral("pw"));
}

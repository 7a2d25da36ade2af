#include "common/AppPaths.h"
#include "FileLockHolder.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void Touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

TEST(AppPaths, ProgramDirectoryAndSubDirectories)
{
    TTempProgramDir dir;
    EXPECT_EQ(GetAppSubDir(QString()), dir.Path());
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);

    EXPECT_EQ(GetAppSubDir(QStringLiteral("Temp")), dir.Path() + QStringLiteral("Temp/"));
    EXPECT_TRUE(QFileInfo(dir.File(QStringLiteral("Temp"))).isDir());

    Touch(dir.File(QStringLiteral("NotADir")));
    EXPECT_EQ(GetAppSubDir(QStringLiteral("NotADir")), QString());
}

TEST(AppPaths, TempNameSkipsFilesOtherProcessesHold)
{
    TTempProgramDir dir;
    const QString temp = GetAppSubDir(QStringLiteral("Temp"));
    const QString name = QStringLiteral("#mw$cw&backup.tmp");

    // Nothing there, and then a leftover that nobody holds: the name itself, the leftover removed.
    EXPECT_EQ(MakeTempFileName(name), temp + name);
    Touch(temp + name);
    EXPECT_EQ(MakeTempFileName(name), temp + name);
    EXPECT_FALSE(QFile::exists(temp + name));

    // Held by another process (flock), then the first variant too (POSIX record lock).
    Touch(temp + name);
    TFileLockHolder first({temp + name});
    ASSERT_TRUE(first.Locked());
    EXPECT_EQ(MakeTempFileName(name), temp + QStringLiteral("#mw$cw&backup1.tmp"));
    EXPECT_TRUE(QFile::exists(temp + name));

    Touch(temp + QStringLiteral("#mw$cw&backup1.tmp"));
    TFileLockHolder second({temp + QStringLiteral("#mw$cw&backup1.tmp")}, TFileLockHolder::PosixRecord);
    ASSERT_TRUE(second.Locked());
    EXPECT_EQ(MakeTempFileName(name), temp + QStringLiteral("#mw$cw&backup2.tmp"));
}

TEST(AppPaths, TempNameVariantsSplitAtTheFirstPointAndSkipUndeletableEntries)
{
    TTempProgramDir dir;
    const QString temp = GetAppSubDir(QStringLiteral("Temp"));
    // A directory of that name cannot be unlinked like a file: it counts as in the way.
    ASSERT_TRUE(QDir().mkpath(temp + QStringLiteral("a.b.tmp")));
    EXPECT_EQ(MakeTempFileName(QStringLiteral("a.b.tmp")), temp + QStringLiteral("a1.b.tmp"));
    ASSERT_TRUE(QDir().mkpath(temp + QStringLiteral("a1.b.tmp")));
    EXPECT_EQ(MakeTempFileName(QStringLiteral("a.b.tmp")), temp + QStringLiteral("a2.b.tmp"));
    ASSERT_TRUE(QDir().mkpath(temp + QStringLiteral("noext")));
    EXPECT_EQ(MakeTempFileName(QStringLiteral("noext")), temp + QStringLiteral("noext1"));
}

TEST(AppPaths, DatesDropTheTimeOfDay)
{
    const QDateTime late(QDate(2026, 12, 13), QTime(23, 59, 59, 999));
    EXPECT_EQ(DateOnly(late), QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
    EXPECT_EQ(TodayDate(), QDateTime(QDate::currentDate(), QTime(0, 0)));
}

// An installation's state folder plays the program folder's part; the shipped files stay where they are.
TEST(AppPaths, StateFolderHoldsTheProgramsFilesAndTheShippedOnesStay)
{
    QTemporaryDir root;
    const QString state = root.path() + QStringLiteral("/state");
    qputenv("RUVIR_STATE_DIR", state.toLocal8Bit());
    EXPECT_EQ(GetAppSubDir(QString()), state + u'/');
    EXPECT_EQ(int(QFileInfo(state).permissions()) & 0x7077, 0x7000); // the owner's alone
    EXPECT_EQ(GetAppSubDir(QStringLiteral("Backup")), state + QStringLiteral("/Backup/"));
    EXPECT_EQ(GetShippedDir(), QCoreApplication::applicationDirPath() + u'/');
    {
        TTempProgramDir dir; // a test's own folder holds both
        EXPECT_EQ(GetAppSubDir(QString()), dir.Path());
        EXPECT_EQ(GetShippedDir(), dir.Path());
    }
    qunsetenv("RUVIR_STATE_DIR");
    EXPECT_EQ(GetAppSubDir(QString()), QCoreApplication::applicationDirPath() + u'/');
}

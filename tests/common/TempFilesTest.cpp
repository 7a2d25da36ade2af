#include "common/TempFiles.h"
#include "FileLockHolder.h"
#include "TempDir.h"
#include "common/AppPaths.h"
#include "common/PartialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void Touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// A process id that no process has any more.
qint64 DeadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

QStringList Entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

} // namespace

// A start removes what killed runs left in the program's folders, and nothing else: not a file whose
// writer lives, not another program's file, not a file of a name the program never gives.
TEST(TempFiles, StartRemovesOnlyAbandonedFilesOfTheProgram)
{
    TTempProgramDir dir;
    const QString temp = GetAppSubDir(QStringLiteral("Temp"));
    const QString backup = GetAppSubDir(QStringLiteral("Backup"));
    const QString dead = QString::number(DeadPid());
    struct TCase
    {
        QString Path;
        bool Removed;
    };
    const QList<TCase> files = {
        // On their way to a final name, their writer gone.
        {backup + QStringLiteral(".001-261213.cwz.") + dead + QStringLiteral("-a1b2c3.tmp"), true},
        {temp + QStringLiteral(".#mw$cw&backup.tmp.") + dead + QStringLiteral("-ff.tmp"), true},
        // Handed-out names whose owner never claimed them any more (an earlier version, a kill).
        {temp + QStringLiteral("#mw$cw&backup.tmp"), true},
        {temp + QStringLiteral("#mw$cw&verify3.tmp"), true},
        // Not the program's names, or not in its pattern: kept.
        {backup + QStringLiteral("001-261213.cwz"), false},
        {backup + QStringLiteral(".profile.tmp"), false},
        {backup + QStringLiteral(".notes.") + dead + QStringLiteral("-zz.tmp"), false},
        {temp + QStringLiteral("mine.tmp"), false},
        // A writer of an earlier version without its process in the name, busy a moment ago: kept.
        {backup + QStringLiteral(".002-261213.cwz.abc123.tmp"), false},
    };
    for (const TCase& file : files)
        Touch(file.Path);

    // A writer at work and a live owner's claimed name: kept, claims and all.
    const QString writing = backup + QStringLiteral(".003-261213.cwz.") + dead + QStringLiteral("-77.tmp");
    const QString claimed = temp + QStringLiteral("#mw$cw&backup1.tmp");
    Touch(claimed);
    TFileLockHolder owner({writing, temp + QStringLiteral(".#mw$cw&backup1.tmp.owner")});
    ASSERT_TRUE(owner.Locked());

    EXPECT_EQ(RemoveLeftoverTempFiles(), 4);
    for (const TCase& file : files)
        EXPECT_EQ(QFile::exists(file.Path), !file.Removed) << file.Path.toStdString();
    EXPECT_TRUE(QFile::exists(writing));
    EXPECT_TRUE(QFile::exists(claimed));
    // The owner's claim keeps the name from this process too.
    EXPECT_EQ(MakeTempFileName(QStringLiteral("#mw$cw&backup1.tmp")),
              temp + QStringLiteral("#mw$cw&backup11.tmp"));
}

// A name handed out is claimed while its owner lives, and its file and claim go once it is gone.
TEST(TempFiles, ClaimedNamesOutliveNothingButTheirOwner)
{
    TTempProgramDir dir;
    const QString temp = GetAppSubDir(QStringLiteral("Temp"));
    const QString name = MakeTempFileName(QStringLiteral("#mw$cw&backup.tmp"));
    ASSERT_EQ(name, temp + QStringLiteral("#mw$cw&backup.tmp"));
    Touch(name);
    // Ours and alive: a start leaves it.
    EXPECT_EQ(RemoveLeftoverTempFiles(), 0);
    EXPECT_TRUE(QFile::exists(name));
    ReleaseTempFile(name);
    EXPECT_EQ(Entries(temp), QStringList());

    // A claim whose owner died with its file: both go at the next start.
    Touch(temp + QStringLiteral("#mw$cw&verify.tmp"));
    {
        TFileLockHolder owner({temp + QStringLiteral(".#mw$cw&verify.tmp.owner")});
        ASSERT_TRUE(owner.Locked());
        EXPECT_EQ(RemoveLeftoverTempFiles(), 0);
        EXPECT_EQ(MakeTempFileName(QStringLiteral("#mw$cw&verify.tmp")),
                  temp + QStringLiteral("#mw$cw&verify1.tmp"));
        ReleaseTempFile(temp + QStringLiteral("#mw$cw&verify1.tmp"));
    }
    EXPECT_EQ(RemoveLeftoverTempFiles(), 1);
    EXPECT_EQ(Entries(temp), QStringList());
}

// Temp holds whole copies of sets: its owner's alone, whatever the umask, as is Backup.
TEST(TempFiles, FoldersOfSetDataAreTheOwnersAlone)
{
    const mode_t old = ::umask(022);
    TTempProgramDir dir;
    const QString temp = GetAppSubDir(QStringLiteral("Temp"));
    const QString backup = GetAppSubDir(QStringLiteral("Backup"));
    ::umask(old);
    for (const QString& folder : {temp, backup}) {
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder.toStdString();
    }
}

// A file on its way to a folder of the administrator's choice, its writer killed: the folder was noted,
// and the next start removes the file there and forgets the folder; a live writer's file stays.
TEST(TempFiles, FilesLeftInOtherFoldersGoAtTheNextStart)
{
    TTempProgramDir dir;
    QTemporaryDir elsewhere;
    const QString folder = elsewhere.path();
    const QString abandoned =
        folder + QStringLiteral("/.001.cwz.") + QString::number(DeadPid()) + QStringLiteral("-a1.tmp");
    const QString writing =
        folder + QStringLiteral("/.002.cwz.") + QString::number(::getpid()) + QStringLiteral("-b2.tmp");
    Touch(abandoned);
    Touch(writing);
    NotePartialFolder(folder);
    {
        TFileLockHolder writer({writing});
        ASSERT_TRUE(writer.Locked());
        EXPECT_EQ(RemoveAbandonedInPartialFolders(), 1);
    }
    EXPECT_FALSE(QFile::exists(abandoned));
    EXPECT_TRUE(QFile::exists(writing));
    // Still noted while the other file is there; once it is settled, the note goes with the folder's files.
    QFile::remove(writing);
    SettlePartialFolder(folder);
    EXPECT_EQ(Entries(GetAppSubDir(QStringLiteral("Temp"))), QStringList());
    EXPECT_EQ(RemoveAbandonedInPartialFolders(), 0);
}

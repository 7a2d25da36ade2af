#pragma once

#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// Another process that holds files locked until it is let go: a writer still at work. Each file is
// created if missing and locked whole, with flock or, where asked, a POSIX record lock (the two kinds
// do not see each other on Linux, and the program must respect both).
class TFileLockHolder
{
public:
    enum TLockKind
    {
        Flock,
        PosixRecord,
    };

    explicit TFileLockHolder(const QStringList& paths, TLockKind kind = Flock)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        FChild = ::fork();
        if (FChild == 0) {
            char byte = '1';
            for (const QString& path : paths) {
                if (!Lock(path, kind))
                    byte = '0';
            }
            (void)!::write(ready[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        char byte = '0';
        (void)!::read(ready[0], &byte, 1);
        ::close(ready[0]);
        ::close(ready[1]);
        FLocked = byte == '1';
    }
    ~TFileLockHolder()
    {
        if (FChild > 0) {
            ::kill(FChild, SIGKILL);
            ::waitpid(FChild, nullptr, 0);
        }
    }
    TFileLockHolder(const TFileLockHolder&) = delete;
    TFileLockHolder& operator=(const TFileLockHolder&) = delete;

    // Every file was locked.
    bool Locked() const { return FLocked; }
    qint64 Pid() const { return FChild; }

private:
    static bool Lock(const QString& path, TLockKind kind)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, 0600);
        if (fd < 0)
            return false;
        if (kind == Flock)
            return ::flock(fd, LOCK_EX) == 0;
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        return ::fcntl(fd, F_SETLK, &lock) == 0;
    }

    pid_t FChild = -1;
    bool FLocked = false;
};

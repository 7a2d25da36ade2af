#include "TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file on its way without its writer's process in its name (written by an earlier version) is taken
// for abandoned only once nobody has written to it for this long.
constexpr time_t UnnamedOwnerAge = 60 * 60;

const QString ClaimSuffix = QStringLiteral(".owner");

QMutex ClaimsMutex;
QHash<QString, int> Claims; // path -> the locked descriptor of its claim

QByteArray Encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool ProcessIsGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Opens a plain file of this user without following a link or waiting on a FIFO; -1 otherwise.
int OpenOwnPlainFile(const QByteArray& path, struct stat& info)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the descriptor's file still has its name (nobody removed or replaced it meanwhile).
bool StillNamed(int fd, const QByteArray& path)
{
    struct stat held = {}, named = {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Another process holds an advisory lock (flock or POSIX record lock) on the open file.
bool LockedByOther(int fd)
{
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// ".<final>.<pid>-<random>.tmp", or ".<final>.<random>.tmp" of earlier versions.
const QRegularExpression& SiblingPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\.(.+)\\.(?:(\\d+)-[0-9a-f]{1,8}|[0-9a-f]{1,6})\\.tmp$"));
    return pattern;
}

// Removes the file on its way at path when its writer is gone; true when removed.
bool RemoveIfAbandonedSibling(const QString& path, const QRegularExpressionMatch& match)
{
    const QByteArray native = Encoded(path);
    struct stat info = {};
    const int fd = OpenOwnPlainFile(native, info);
    if (fd < 0)
        return false;
    bool removed = false;
    // The writer holds its lock from the moment after it creates the file: a free lock and a writer that
    // is gone (or a file nobody has touched for long) mean nobody will finish it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && !LockedByOther(fd)) {
        const bool gone = match.captured(2).isEmpty() ? ::time(nullptr) - info.st_mtime > UnnamedOwnerAge
                                                      : ProcessIsGone(match.captured(2).toLongLong());
        removed = gone && StillNamed(fd, native) && ::unlink(native.constData()) == 0;
    }
    ::close(fd);
    return removed;
}

// Takes the claim of path in the Temp folder; -1 when another process holds it.
int TakeClaim(const QString& path)
{
    const QByteArray claim = Encoded(QFileInfo(path).absolutePath() + QStringLiteral("/.") +
                                     QFileInfo(path).fileName() + ClaimSuffix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(claim.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        // A start that found the claim abandoned removes it while holding it: take the new one then.
        if (StillNamed(fd, claim))
            return fd;
        ::close(fd);
    }
    return -1;
}

// Removes a claimed name and its claim when the claim is free; true when something was removed.
bool RemoveIfAbandonedClaim(const QString& folder, const QString& name)
{
    {
        QMutexLocker lock(&ClaimsMutex);
        if (Claims.contains(folder + name))
            return false;
    }
    const QByteArray claim = Encoded(folder + u'.' + name + ClaimSuffix);
    const QByteArray file = Encoded(folder + name);
    struct stat info = {};
    const bool claimed = ::lstat(claim.constData(), &info) == 0;
    const int fd = claimed ? OpenOwnPlainFile(claim, info) : -1;
    if (claimed && (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNamed(fd, claim))) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool removed = false;
    if (const int data = OpenOwnPlainFile(file, info); data >= 0) {
        // The instance may still be reading a backup it was given: its locks keep the file.
        if (!LockedByOther(data) && ::flock(data, LOCK_EX | LOCK_NB) == 0)
            removed = ::unlink(file.constData()) == 0;
        ::close(data);
    }
    if (fd >= 0) {
        removed = ::unlink(claim.constData()) == 0 || removed;
        ::close(fd);
    }
    return removed;
}

} // namespace

QByteArray TempSiblingName(const QString& path)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const QFileInfo info(path);
    return Encoded(info.absolutePath()) + "/." + Encoded(info.fileName()) + '.' +
           QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(random() % 0xFFFFFFFF, 16) +
           ".tmp";
}

void RemoveAbandonedSiblings(const QString& path)
{
    const QFileInfo target(path);
    const QString prefix = u'.' + target.fileName() + u'.';
    QDir dir(target.absolutePath());
    for (const QString& name :
         dir.entryList({prefix + QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = SiblingPattern().match(name);
        if (match.hasMatch() && match.captured(1) == target.fileName())
            RemoveIfAbandonedSibling(dir.filePath(name), match);
    }
}

int RemoveAbandonedTempFiles(const QString& folder, bool withClaims)
{
    if (folder.isEmpty())
        return 0;
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    int removed = 0;
    const QStringList names = QDir(base).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (const QRegularExpressionMatch match = SiblingPattern().match(name);
            match.hasMatch() && !match.captured(1).endsWith(ClaimSuffix)) {
            removed += RemoveIfAbandonedSibling(base + name, match);
            continue;
        }
        if (!withClaims)
            continue;
        // The names MakeTempFileName hands out, and claims left without their file.
        if (name.startsWith(QLatin1String("#mw$cw&")) && name.endsWith(QLatin1String(".tmp")))
            removed += RemoveIfAbandonedClaim(base, name);
        else if (name.startsWith(QLatin1String(".#mw$cw&")) && name.endsWith(ClaimSuffix) &&
                 !names.contains(name.mid(1).chopped(ClaimSuffix.size())))
            removed += RemoveIfAbandonedClaim(base, name.mid(1).chopped(ClaimSuffix.size()));
    }
    return removed;
}

bool HasFilesOnTheirWay(const QString& folder)
{
    const QStringList names = QDir(folder).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
    return std::any_of(names.begin(), names.end(), [](const QString& name) {
        const QRegularExpressionMatch match = SiblingPattern().match(name);
        return match.hasMatch() && !match.captured(1).endsWith(ClaimSuffix);
    });
}

bool ClaimTempFile(const QString& path)
{
    QMutexLocker lock(&ClaimsMutex);
    if (Claims.contains(path))
        return true;
    const int fd = TakeClaim(path);
    if (fd < 0)
        return false;
    Claims.insert(path, fd);
    return true;
}

void ReleaseTempFile(const QString& path)
{
    QFile::remove(path);
    ReleaseTempClaim(path);
}

void ReleaseTempClaim(const QString& path)
{
    QMutexLocker lock(&ClaimsMutex);
    const auto held = Claims.constFind(path);
    if (held == Claims.constEnd())
        return;
    const QByteArray claim = Encoded(QFileInfo(path).absolutePath() + QStringLiteral("/.") +
                                     QFileInfo(path).fileName() + ClaimSuffix);
    if (StillNamed(held.value(), claim))
        ::unlink(claim.constData());
    ::close(held.value());
    Claims.erase(held);
}

#include "AtomicFile.h"

#include "common/PartialFolders.h"
#include "common/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

void SyncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // some file systems cannot sync a folder; the file itself is durable already
    ::close(fd);
}

} // namespace

QString FileErrorReason(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("磁盘空间不足");
    case EDQUOT:
        return QStringLiteral("超出了磁盘配额");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有访问权限");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case EFBIG:
        return QStringLiteral("文件超出了系统允许的大小");
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR:
        return QStringLiteral("路径中有一项不是文件夹");
    case EISDIR:
        return QStringLiteral("这是一个文件夹");
    case EIO:
        return QStringLiteral("磁盘读写出错");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正被占用");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

TAtomicFile::TAtomicFile(const QString& destination) : FDestination(destination) {}

TAtomicFile::~TAtomicFile()
{
    Discard();
}

bool TAtomicFile::Open(QString& error)
{
    const QFileInfo info(FDestination);
    if (info.isDir()) {
        error = QStringLiteral("“%1”是一个文件夹，不能作为文件保存。请另选一个文件名。")
                    .arg(Native(FDestination));
        return false;
    }
    // What a killed run left on its way to the same file goes first.
    RemoveAbandonedSiblings(FDestination);
    int lastError = EEXIST;
    for (int attempt = 0; attempt < 100 && lastError == EEXIST; ++attempt) {
        const QByteArray path = TempSiblingName(FDestination);
        // A set's data is its owner's alone, whatever the umask.
        FHandle = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (FHandle >= 0) {
            // Held while it is written: a later run removes it only once this one is gone.
            ::flock(FHandle, LOCK_EX | LOCK_NB);
            FTempPath = path;
            FWritten = 0;
            // Wherever it is, a later start finds it should this run be killed.
            NotePartialFolder(info.absolutePath());
            return true;
        }
        lastError = errno;
    }
    error = QStringLiteral("不能在文件夹“%1”中创建文件（%2）。请确认该文件夹存在并且可以写入后重试。")
                .arg(Native(info.absolutePath()), FileErrorReason(lastError));
    return false;
}

bool TAtomicFile::Write(const void* data, size_t size, QString& error)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(FHandle, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = QStringLiteral("不能写入文件“%1”（%2）。请检查磁盘空间和写入权限后重试。")
                        .arg(Native(FDestination), FileErrorReason(errno));
            return false;
        }
        p += n;
        size -= size_t(n);
        FWritten += uint64_t(n);
    }
    // No early write-back here: on a busy disk sync_file_range blocks the writer, and the compression
    // waiting behind it; the one sync at Commit costs less.
    return true;
}

bool TAtomicFile::Commit(QString& error)
{
    int failure = 0;
    if (::fsync(FHandle) != 0)
        failure = errno;
    if (::close(FHandle) != 0 && failure == 0)
        failure = errno;
    FHandle = -1;
    if (failure != 0) {
        error = QStringLiteral("不能写入文件“%1”（%2）。请检查磁盘空间和写入权限后重试。")
                    .arg(Native(FDestination), FileErrorReason(failure));
        Discard();
        return false;
    }
    const QByteArray destination = QFile::encodeName(FDestination);
    if (::rename(FTempPath.constData(), destination.constData()) != 0) {
        error = QStringLiteral("不能保存文件“%1”（%2）。请确认该文件没有被占用、所在文件夹可以写入后重试。")
                    .arg(Native(FDestination), FileErrorReason(errno));
        Discard();
        return false;
    }
    FTempPath.clear();
    SyncFolder(QFile::encodeName(QFileInfo(FDestination).absolutePath()));
    SettlePartialFolder(QFileInfo(FDestination).absolutePath());
    return true;
}

void TAtomicFile::Discard()
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
    if (!FTempPath.isEmpty()) {
        ::unlink(FTempPath.constData());
        FTempPath.clear();
        SettlePartialFolder(QFileInfo(FDestination).absolutePath());
    }
}

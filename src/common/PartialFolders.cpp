#include "PartialFolders.h"

#include "AppPaths.h"
#include "TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>

namespace {

// The list, a folder a line (hex of its UTF-8 path, so that any name fits on one line).
QString ListPath()
{
    const QString temp = GetAppSubDir(QStringLiteral("Temp"));
    return temp.isEmpty() ? QString() : temp + QStringLiteral(".partial-folders");
}

// Reads the list, lets change edit it, and writes it back, under a lock that other processes of the
// installation take too; an empty list removes the file.
void EditList(const std::function<void(QStringList&)>& change)
{
    const QString path = ListPath();
    if (path.isEmpty())
        return;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::flock(fd, LOCK_EX);
    QFile file;
    QStringList folders;
    if (file.open(fd, QIODevice::ReadWrite)) {
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                folders << QString::fromUtf8(QByteArray::fromHex(line));
        const QStringList before = folders;
        change(folders);
        folders.removeDuplicates();
        if (folders != before) {
            QByteArray text;
            for (const QString& folder : std::as_const(folders))
                text += folder.toUtf8().toHex() + '\n';
            file.resize(0);
            file.seek(0);
            file.write(text);
            file.flush();
        }
        if (folders.isEmpty())
            ::unlink(native.constData());
        file.close();
    }
    ::close(fd); // and with it the lock
}

// The program's own Temp and Backup folders are cleared at every start already.
bool IsOwnFolder(const QString& folder)
{
    const QString own = QDir::cleanPath(folder) + u'/';
    return own == GetAppSubDir(QStringLiteral("Temp")) || own == GetAppSubDir(QStringLiteral("Backup"));
}

} // namespace

void NotePartialFolder(const QString& folder)
{
    const QString clean = QFileInfo(folder).absoluteFilePath();
    if (IsOwnFolder(clean))
        return;
    EditList([&clean](QStringList& folders) {
        if (!folders.contains(clean))
            folders << clean;
    });
}

void SettlePartialFolder(const QString& folder)
{
    const QString clean = QFileInfo(folder).absoluteFilePath();
    if (IsOwnFolder(clean) || !QFile::exists(ListPath()))
        return;
    EditList([&clean](QStringList& folders) {
        if (!HasFilesOnTheirWay(clean))
            folders.removeAll(clean);
    });
}

int RemoveAbandonedInPartialFolders()
{
    if (!QFile::exists(ListPath()))
        return 0;
    int removed = 0;
    EditList([&removed](QStringList& folders) {
        QStringList kept;
        for (const QString& folder : std::as_const(folders)) {
            removed += RemoveAbandonedTempFiles(folder, false);
            if (QFileInfo(folder).isDir() && HasFilesOnTheirWay(folder))
                kept << folder; // a writer that lives, or a file that is not ours to remove
        }
        folders = kept;
    });
    return removed;
}

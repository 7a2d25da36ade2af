#include "ProfileFile.h"

#include "common/GbkCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

QStringList ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(Gbk::Decode(line));
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// True when the line opens a section, with its name.
bool IsSectionLine(const QString& line, QString& name)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(u'['))
        return false;
    const qsizetype close = trimmed.indexOf(u']');
    name = (close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
    return true;
}

bool IsKeyLine(const QString& line, const QString& key, QString* value = nullptr)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

// A value that reading would change (blanks at its ends, or enclosing quotes) is written quoted, which
// every profile reader takes off again.
QString Quoted(const QString& value)
{
    const bool enclosed = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                          value.back() == value.front();
    if (value.trimmed() != value || enclosed)
        return u'"' + value + u'"';
    return value;
}

QString Unquoted(const QString& value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

TProfileFile::TProfileFile(const QString& path, QFileDevice::Permissions permissions)
    : FPath(path), FPermissions(permissions)
{}

QString TProfileFile::ReadString(const QString& section, const QString& key,
                                 const QString& defaultValue) const
{
    bool inSection = false;
    for (const QString& line : ReadLines(FPath)) {
        QString name;
        if (IsSectionLine(line, name)) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString value;
        if (inSection && IsKeyLine(line, key, &value))
            return Unquoted(value);
    }
    return defaultValue;
}

int TProfileFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    bool ok = false;
    const int value = ReadString(section, key).toInt(&ok);
    return ok ? value : defaultValue;
}

bool TProfileFile::WriteString(const QString& section, const QString& key, const QString& value) const
{
    QStringList lines = ReadLines(FPath);
    const QString entry = key + u'=' + Quoted(value);
    qsizetype sectionStart = -1;
    qsizetype insertAt = -1;
    bool written = false;
    for (qsizetype i = 0; i < lines.size() && !written; ++i) {
        QString name;
        if (IsSectionLine(lines[i], name)) {
            if (sectionStart >= 0)
                break;
            if (name.compare(section, Qt::CaseInsensitive) == 0)
                sectionStart = insertAt = i + 1;
            continue;
        }
        if (sectionStart < 0)
            continue;
        if (IsKeyLine(lines[i], key)) {
            lines[i] = entry;
            written = true;
        } else if (!lines[i].trimmed().isEmpty()) {
            insertAt = i + 1;
        }
    }
    if (!written) {
        if (sectionStart >= 0) {
            lines.insert(insertAt, entry);
        } else {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines.append(QString());
            lines.append(u'[' + section + u']');
            lines.append(entry);
        }
    }

    QByteArray bytes;
    for (const QString& line : lines)
        bytes += Gbk::Encode(line) + "\r\n";

    // Write beside the file and move it into place, so that readers see the old file or the new one.
    QTemporaryFile temp(QFileInfo(FPath).absolutePath() + QStringLiteral("/.profile-XXXXXX"));
    if (!temp.open() || !temp.setPermissions(FPermissions) || temp.write(bytes) != bytes.size() ||
        !temp.flush() || ::fsync(temp.handle()) != 0)
        return false;
    const QByteArray from = QFile::encodeName(temp.fileName());
    const QByteArray to = QFile::encodeName(FPath);
    if (std::rename(from.constData(), to.constData()) != 0)
        return false;
    temp.setAutoRemove(false);
    // The rename survives a power cut only once the directory is synced.
    const int dir =
        ::open(QFile::encodeName(QFileInfo(FPath).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    const bool synced = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0)
        ::close(dir);
    return synced;
}

bool TProfileFile::WriteInteger(const QString& section, const QString& key, int value) const
{
    return WriteString(section, key, QString::number(value));
}

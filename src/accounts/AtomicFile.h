#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// A file written under a temporary name in its destination's folder (created exclusively) and renamed
// over the destination only when complete: the file is made durable, renamed, and the folder made
// durable. Until then an existing destination is untouched; a temporary that is not committed is
// removed when the object goes. Failures give a Chinese sentence that names the file and what to do.
class TAtomicFile
{
public:
    explicit TAtomicFile(const QString& destination);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    bool Open(QString& error);
    bool Write(const void* data, size_t size, QString& error);
    bool Commit(QString& error);
    // Removes the temporary now (the destructor does the same).
    void Discard();

    QString TemporaryPath() const { return QString::fromLocal8Bit(FTempPath); }

private:
    QString FDestination;
    QByteArray FTempPath;
    int FHandle = -1;
    uint64_t FWritten = 0;
};

// The reason of a failed file operation (errno) as a short Chinese phrase.
QString FileErrorReason(int error);

// The readers of backups, which come from outside, fed mutations of sound ones: the packed .cwz reader
// (stamp, verify, unpack) and the instance's reader of a backup's image and file list. Each must refuse a
// damaged file with a reason and leave nothing behind, and what it accepts must agree with itself.
// RUVIR_BACKUP_FUZZ_ITERATIONS (default 150 a reader) and RUVIR_BACKUP_FUZZ_SEED (default 1) make longer
// runs; scripts/fuzz-tds.sh runs them under AddressSanitizer.
#include "TempInstance.h"
#include "accounts/PackedFile.h"
#include "sqlserver/instance/BackupFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iostream>
#include <random>

namespace {

long Iterations()
{
    return qEnvironmentVariableIsSet("RUVIR_BACKUP_FUZZ_ITERATIONS")
               ? qEnvironmentVariableIntValue("RUVIR_BACKUP_FUZZ_ITERATIONS")
               : 150;
}

unsigned Seed()
{
    return qEnvironmentVariableIsSet("RUVIR_BACKUP_FUZZ_SEED")
               ? unsigned(qEnvironmentVariableIntValue("RUVIR_BACKUP_FUZZ_SEED"))
               : 1u;
}

// Bit flips, boundary bytes, huge or zero 32-bit fields, cuts and inserted noise; near the ends (the
// header, the footer) as often as anywhere else.
std::string Mutate(std::mt19937& rng, std::string s)
{
    const int edits = 1 + int(rng() % 6);
    for (int i = 0; i < edits && !s.empty(); ++i) {
        const size_t span = std::min<size_t>(s.size(), 512);
        const size_t at = rng() % 3 == 0   ? rng() % span
                          : rng() % 3 == 0 ? s.size() - 1 - rng() % span
                                           : rng() % s.size();
        switch (rng() % 5) {
        case 0:
            s[at] = char(s[at] ^ (1 << (rng() % 8)));
            break;
        case 1:
            s[at] = char(std::array<int, 5>{0x00, 0xFF, 0x7F, 0x80, 0x01}[rng() % 5]);
            break;
        case 2:
            for (size_t k = at; k < std::min(s.size(), at + 4); ++k)
                s[k] = rng() % 2 ? '\xFF' : '\0';
            break;
        case 3:
            if (rng() % 4 == 0)
                s.resize(at);
            break;
        default: {
            std::string noise(rng() % 64, '\0');
            for (char& c : noise)
                c = char(rng());
            s.insert(at, noise);
        }
        }
    }
    return s;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

TEST(BackupReaderFuzz, PackedFilesDamagedAnyHowAreRefusedOrReadWhole)
{
    QTemporaryDir dir;
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    std::mt19937 rng(Seed());
    std::string source(200000, '\0');
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = i % 3 == 0 ? char(rng()) : char('a' + i % 7);
    WriteBytes(path("src").toStdString(), source);
    QString error;
    ASSERT_TRUE(
        PackFile(path("src"), path("sound.cwz"), AccountSetStamp("001", QStringLiteral("示例")), error))
        << error.toStdString();
    const std::string sound = ReadBytes(path("sound.cwz").toStdString());

    const long n = Iterations();
    long refused = 0;
    for (long i = 0; i < n; ++i) {
        WriteBytes(path("bad.cwz").toStdString(), Mutate(rng, sound));
        TMWFileStamp stamp;
        qint64 length = -1;
        error.clear();
        const bool verified = VerifyPackedFile(path("bad.cwz"), stamp, length, error);
        ASSERT_TRUE(verified || !error.isEmpty());
        error.clear();
        const bool unpacked = UnpackFile(path("bad.cwz"), path("out"), error);
        if (!unpacked) {
            ++refused;
            ASSERT_FALSE(error.isEmpty());
            // Nothing of a refused file is left: no destination, no temporary.
            const QStringList files =
                QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
            ASSERT_EQ(files, (QStringList{QStringLiteral("bad.cwz"), QStringLiteral("sound.cwz"),
                                          QStringLiteral("src")}));
            continue;
        }
        // What unpacks whole has the length its header states.
        if (verified) {
            ASSERT_EQ(QFile(path("out")).size(), length);
        }
        QFile::remove(path("out"));
    }
    std::cout << "packed backups: " << n << " mutations, " << refused << " refused\n";
}

TEST(BackupReaderFuzz, InstanceBackupsDamagedAnyHowAreRefusedOrListed)
{
    sqlserver::test::TempInstance instance;
    auto connection = instance.connect();
    const std::string sound = instance.root() + "/sound.mdk";
    ASSERT_TRUE(connection->execute("create database RUVIR_001 use RUVIR_001 "
                                    "create table T (K int not null primary key, S varchar(40)) "
                                    "insert into T values (1, 'one') insert into T values (2, 'two') "
                                    "use master backup database RUVIR_001 to disk = '" +
                                    sound + "'"))
        << connection->lastError();
    const std::string bytes = ReadBytes(sound);
    std::mt19937 rng(Seed() + 1);
    const long n = Iterations();
    long refused = 0;
    const std::string bad = instance.root() + "/bad.mdk";
    for (long i = 0; i < n; ++i) {
        WriteBytes(bad, Mutate(rng, bytes));
        sqlserver::BackupInfo info;
        std::string error;
        if (!sqlserver::readBackupInfo(bad, info, error)) {
            ++refused;
            ASSERT_FALSE(error.empty());
            continue;
        }
        // A list read from a damaged image is still a list of a few named files.
        ASSERT_LE(info.files.size(), bytes.size());
        for (const auto& f : info.files)
            ASSERT_TRUE(f.type == "D" || f.type == "L") << f.type;
    }
    std::cout << "instance backups: " << n << " mutations, " << refused << " refused\n";
}

// Peak resident memory of packing and unpacking a 1 GB input, each in a child process of its own,
// against pigz -9 -p 2 and gunzip of the same input, and against a child that does nothing. Memory does
// not depend on what the bytes are (the buffers are fixed), so to keep the run short the input is eight
// slices of 3.1 MB of the account-set backup, each followed by 121.9 MB of zeros (holes of a sparse
// file). Medians of several runs.
//   bench_accounts_memory [--runs N]
#include "AccountSetBackup.h"
#include "BenchInstance.h"
#include "PackBenchTools.h"

#include "accounts/PackedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr off_t kInput = 1'000'000'000;
constexpr off_t kSlice = kInput / 8;
constexpr size_t kData = size_t(kSlice / 40);

void MakeInput(const std::string& backup, const std::string& path)
{
    const int in = open(backup.c_str(), O_RDONLY);
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    check(in >= 0 && out >= 0, "open " + backup + " and " + path);
    std::vector<char> data(kData);
    for (off_t at = 0; at < kInput; at += kSlice) {
        check(pread(in, data.data(), kData, at / 8) == ssize_t(kData), "read " + backup);
        check(pwrite(out, data.data(), kData, at) == ssize_t(kData), "write " + path);
    }
    check(ftruncate(out, kInput) == 0, "size " + path);
    close(in);
    close(out);
}

double MB(double kib)
{
    return kib * 1024 / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    RequireTools({"pigz", "gunzip"});
    const std::string backup = AccountSetBackup(RUVIR_BENCH_DATA_DIR, 200'000'000);
    TScratchDir scratch;
    const std::string input = scratch.File("input.mdk"), gz = scratch.File("input.gz");
    MakeInput(backup, input);
    const QString in = QString::fromStdString(input);
    const QString packed = QString::fromStdString(scratch.File("input.cwz"));
    const QString unpacked = QString::fromStdString(scratch.File("unpacked.mdk"));
    const auto run = [](const std::function<bool(QString&)>& call) {
        return [call] {
            QString error;
            const bool ok = call(error);
            if (!ok)
                std::fprintf(stderr, "%s\n", error.toStdString().c_str());
            return ok;
        };
    };

    std::vector<double> bare, pack, pigz, unpack, gunzip;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(double(ChildPeakKiB([] { return true; })));
        pack.push_back(double(ChildPeakKiB(
            run([&](QString& e) { return PackFile(in, packed, AccountSetStamp("BENCH", "x"), e); }))));
        pigz.push_back(double(CommandPeakKiB("pigz -9 -p 2 -c '" + input + "' >'" + gz + "'")));
        unpack.push_back(
            double(ChildPeakKiB(run([&](QString& e) { return UnpackFile(packed, unpacked, e); }))));
        gunzip.push_back(
            double(CommandPeakKiB("gunzip -c '" + gz + "' >'" + scratch.File("gunzip.mdk") + "'")));
    }
    const double b = Median(bare), p = Median(pack), z = Median(pigz), u = Median(unpack), g = Median(gunzip);
    std::printf("peak resident memory with a 1 GB input (%.0f bytes), median of %d runs\n", double(kInput),
                runs);
    std::printf("  child doing nothing:   %7.1f MB\n", MB(b));
    std::printf("  pack, ours:            %7.1f MB   (aim: under 64 MB)\n", MB(p));
    std::printf("  pigz -9 -p 2:          %7.1f MB   ours/pigz: %.2f\n", MB(z), p / z);
    std::printf("  unpack, ours:          %7.1f MB   (aim: under 64 MB)\n", MB(u));
    std::printf("  gunzip:                %7.1f MB   ours/gunzip: %.2f\n", MB(g), u / g);
    return 0;
}

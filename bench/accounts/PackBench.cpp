// Packing a 200 MB account-set backup into a packed backup file against pigz -9 -z -p 2 of the same file
// (time, and size against gzip -9), and unpacking it against gunzip of gzip -9's file (time). Runs
// alternate ours and the baseline; the time ratio is the median of the pairs' ratios, so that other
// work on the machine weighs on both sides alike. Everything reads a warm page cache. CPU seconds
// (user and system, all threads) are printed beside the wall times.
//   bench_accounts_pack [--runs N] [FILE]
#include "AccountSetBackup.h"
#include "BenchInstance.h"
#include "PackBenchTools.h"

#include "accounts/PackedFile.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

void TimeCall(TTimes& times, const std::function<bool(QString&)>& call)
{
    QString error;
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    check(call(error), error.toStdString());
    times.Wall.push_back(secondsSince(t0));
    times.Cpu.push_back(CpuSeconds(RUSAGE_SELF) - cpu);
}

void PrintTimes(const char* what, const TTimes& t, double inputMB)
{
    const double wall = Median(t.Wall);
    std::printf("  %-22s %7.2f s  %6.1f MB/s   CPU %6.2f s\n", what, wall, inputMB / wall, Median(t.Cpu));
}

std::string Quote(const std::string& path)
{
    return "'" + path + "'";
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    std::string source;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            source = argv[i];
    }
    RequireTools({"pigz", "gzip", "gunzip", "cmp"});
    if (source.empty())
        source = AccountSetBackup(RUVIR_BENCH_DATA_DIR, 200'000'000);
    TScratchDir scratch;
    const QString src = QString::fromStdString(source);
    const QString packed = QString::fromStdString(scratch.File("ours.cwz"));
    const QString unpacked = QString::fromStdString(scratch.File("ours.mdk"));
    const std::string zz = scratch.File("pigz.zz"), gz = scratch.File("gzip.gz");
    TimeCommand("cat " + Quote(source) + " >/dev/null"); // warm the page cache

    TTimes ours, pigz, unpack, gunzip;
    for (int run = 0; run < runs; ++run) {
        TimeCall(ours, [&](QString& e) { return PackFile(src, packed, AccountSetStamp("BENCH", "x"), e); });
        TimeBaseline(pigz, "pigz -9 -z -p 2 -c " + Quote(source) + " >" + Quote(zz));
    }
    const double gzipTime = TimeCommand("gzip -9 -n -c " + Quote(source) + " >" + Quote(gz));
    for (int run = 0; run < runs; ++run) {
        TimeCall(unpack, [&](QString& e) { return UnpackFile(packed, unpacked, e); });
        TimeBaseline(gunzip, "gunzip -c " + Quote(gz) + " >" + Quote(scratch.File("gunzip.mdk")));
    }
    check(std::system(("cmp -s " + Quote(source) + " " + Quote(unpacked.toStdString())).c_str()) == 0,
          "the unpacked file differs from the source");

    const double inputMB = double(std::filesystem::file_size(source)) / 1e6;
    const auto oursBytes = double(std::filesystem::file_size(packed.toStdString()) - PackedPrefixSize);
    const auto pigzBytes = double(std::filesystem::file_size(zz));
    const auto gzipBytes = double(std::filesystem::file_size(gz));
    std::printf("packed backup file of %s (%.1f MB), medians of %d runs\n", source.c_str(), inputMB, runs);
    PrintTimes("pack, ours:", ours, inputMB);
    PrintTimes("pigz -9 -z -p 2:", pigz, inputMB);
    std::printf("  %-22s %7.2f s\n", "gzip -9 (one run):", gzipTime);
    std::printf("  time ours/pigz:        %7.3f   (aim: at most 1.10; ours includes fsync and rename)\n",
                PairRatio(ours.Wall, pigz.Wall));
    std::printf("  size ours:             %11.0f bytes of zlib stream (%.2f%% of the input)\n", oursBytes,
                100 * oursBytes / (inputMB * 1e6));
    std::printf("  size pigz -9 -z:       %11.0f bytes\n", pigzBytes);
    std::printf("  size gzip -9:          %11.0f bytes\n", gzipBytes);
    std::printf("  size ours/gzip -9:     %7.4f   (aim: at most 1.01)\n", oursBytes / gzipBytes);
    PrintTimes("unpack, ours:", unpack, inputMB);
    PrintTimes("gunzip:", gunzip, inputMB);
    std::printf("  time ours/gunzip:      %7.3f   (aim: at most 1.50; ours includes fsync and rename)\n",
                PairRatio(unpack.Wall, gunzip.Wall));
    return 0;
}

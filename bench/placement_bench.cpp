// Placement time: the install button's write of the payload (runtime::WriteBytesToFile straight
// from the constant data) against CopyFileA of a file of the same size, in the same run, to
// the same folder. Rounds alternate the order; prints every round, the medians and their ratio.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "payload.h"

namespace {

using bench::Median;
using bench::Now;

double TimeWrite(const std::string& name) {
    double start = Now();
    bool ok = runtime::WriteBytesToFile(name, PayloadArchive);
    double ms = Now() - start;
    if (!ok) { std::printf("write failed: %s\n", name.c_str()); std::exit(1); }
    return ms;
}

double TimeCopy(const std::string& from, const std::string& to) {
    double start = Now();
    bool ok = CopyFileA(from.c_str(), to.c_str(), FALSE);
    double ms = Now() - start;
    if (!ok) { std::printf("copy failed: %s\n", to.c_str()); std::exit(1); }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string folder = temp;
    const std::string placed = folder + "/Velkor.zip";          // as the install button names it
    const std::string source = folder + "qv_bench_source.zip";  // same size, for the copy
    const std::string copied = folder + "qv_bench_copy.zip";

    // Warm-up: the source file exists, both targets exist, the pages of the payload are in.
    TimeWrite(source);
    TimeWrite(placed);
    TimeCopy(source, copied);

    std::vector<double> writes, copies;
    std::printf("payload %u bytes, %d rounds\n", PayloadArchive.length, rounds);
    for (int i = 0; i < rounds; i++) {
        double w, c;
        if (i % 2) { c = TimeCopy(source, copied); w = TimeWrite(placed); }
        else { w = TimeWrite(placed); c = TimeCopy(source, copied); }
        writes.push_back(w);
        copies.push_back(c);
        std::printf("round %d: placement %.1f ms, CopyFile %.1f ms\n", i + 1, w, c);
    }
    double w = Median(writes), c = Median(copies);
    std::printf("figure: placement ratio %.2f (placement %.1f ms vs CopyFile %.1f ms, median of %d; target <= 1.20)\n",
                w / c, w, c, rounds);
    DeleteFileA(source.c_str());
    DeleteFileA(copied.c_str());
    return 0;
}

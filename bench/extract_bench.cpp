// Extraction time and memory: zip::ZipExtract against minizip's own extractor (miniunz, built
// from the same minizip source with the same compiler and linked into this program as
// miniunz_main) on the same archive, in the same run under the same Wine.
//   extract_bench time <archive> <scratch folder> [rounds]   rounds alternate the order
//   extract_bench memory <archive> <scratch folder>          private bytes around one ZipExtract
#include <windows.h>
#include <psapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "zip_extract.h"

extern "C" int miniunz_main(int argc, char** argv);

namespace {

using bench::Median;
using bench::Now;

PROCESS_MEMORY_COUNTERS_EX Memory() {
    PROCESS_MEMORY_COUNTERS_EX m{};
    m.cb = sizeof m;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m);
    return m;
}

// Private bytes: Wine leaves PrivateUsage at 0 and reports PagefileUsage, which Windows keeps
// equal to it (both are the process's commit charge).
SIZE_T Private(const PROCESS_MEMORY_COUNTERS_EX& m) { return std::max(m.PrivateUsage, m.PagefileUsage); }

SIZE_T g_peakPrivateSeen = 0;
int g_events = 0;

void RemoveTree(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) { DeleteFileA(path.c_str()); return; }
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            if (name != "." && name != "..") RemoveTree(path + "\\" + name);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
}

double TimeZipExtract(const std::string& archive, const std::string& dest) {
    RemoveTree(dest);
    double start = Now();
    int32_t result = zip::ZipExtract(1, 1, archive.c_str(), dest.c_str());
    double ms = Now() - start;
    if (result != 1) { std::printf("ZipExtract gave %d\n", result); std::exit(1); }
    return ms;
}

double TimeMiniunz(const std::string& archive, const std::string& dest) {
    RemoveTree(dest);
    CreateDirectoryA(dest.c_str(), nullptr);
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    std::string a = archive, d = dest;
    char* argv[] = {const_cast<char*>("miniunz"), const_cast<char*>("-x"), const_cast<char*>("-o"),
                    &a[0], const_cast<char*>("-d"), &d[0], nullptr};
    // miniunz reports every file on stdout: keep that out of the figures.
    fflush(stdout);
    int saved = _dup(1), nul = _open("NUL", _O_WRONLY);
    _dup2(nul, 1);
    double start = Now();
    int rc = miniunz_main(6, argv);
    double ms = Now() - start;
    fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
    _close(nul);
    SetCurrentDirectoryA(cwd);  // miniunz changes into the destination
    if (rc != 0) { std::fprintf(stderr, "miniunz gave %d\n", rc); std::exit(1); }
    return ms;
}

DWORD ImageSize() {
    auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->OptionalHeader.SizeOfImage;
}

double Mb(SIZE_T bytes) { return bytes / 1048576.0; }

}  // namespace

// The run time's dispatch, reduced to what the benchmark needs: count the events and sample the
// private bytes at each, while the extraction is between entries.
namespace runtime {
EventResult RaiseEvent(int, int, int, std::initializer_list<int32_t>) {
    g_events++;
    g_peakPrivateSeen = std::max(g_peakPrivateSeen, Private(Memory()));
    return {};
}
}  // namespace runtime

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: extract_bench time|memory <archive> <scratch> [rounds]\n");
        return 2;
    }
    std::string mode = argv[1], archive = argv[2], scratch = argv[3];
    CreateDirectoryA(scratch.c_str(), nullptr);
    const std::string zipDest = scratch + "\\zipextract", miniDest = scratch + "\\miniunz";

    if (mode == "memory") {
        // Touch the allocator once, so its own start-up is not counted as the extraction's.
        std::vector<char> warm(1 << 16);
        PROCESS_MEMORY_COUNTERS_EX before = Memory();
        g_peakPrivateSeen = Private(before);
        double ms = TimeZipExtract(archive, zipDest);
        PROCESS_MEMORY_COUNTERS_EX after = Memory();
        DWORD image = ImageSize();
        SIZE_T peak = std::max<SIZE_T>(after.PeakPagefileUsage, g_peakPrivateSeen);
        std::printf("memory: one ZipExtract, %d events, %.0f ms\n", g_events, ms);
        std::printf("  image size                     %8.2f MB\n", Mb(image));
        std::printf("  private bytes before           %8.2f MB\n", Mb(Private(before)));
        std::printf("  private bytes after            %8.2f MB\n", Mb(Private(after)));
        std::printf("  peak private bytes (sampled)   %8.2f MB\n", Mb(g_peakPrivateSeen));
        std::printf("  peak pagefile usage (process)  %8.2f MB\n", Mb(after.PeakPagefileUsage));
        std::printf("  peak growth during extraction  %8.2f MB (target <= 8 MB above the start)\n",
                    Mb(peak - Private(before)));
        std::printf("  peak vs image size + 8 MB      %8.2f MB vs %.2f MB: %s\n", Mb(peak),
                    Mb(image + 8 * 1048576), peak <= image + 8 * 1048576 ? "within" : "ABOVE");
        RemoveTree(zipDest);
        return 0;
    }

    int rounds = argc > 4 ? std::atoi(argv[4]) : 7;
    // Warm-up: the archive's pages are in the cache and both trees have been written once.
    TimeZipExtract(archive, zipDest);
    TimeMiniunz(archive, miniDest);
    std::vector<double> zipTimes, miniTimes;
    for (int r = 0; r < rounds; r++) {
        double z, m;
        if (r % 2 == 0) { z = TimeZipExtract(archive, zipDest); m = TimeMiniunz(archive, miniDest); }
        else { m = TimeMiniunz(archive, miniDest); z = TimeZipExtract(archive, zipDest); }
        zipTimes.push_back(z);
        miniTimes.push_back(m);
        std::printf("round %d: ZipExtract %7.1f ms   miniunz %7.1f ms\n", r + 1, z, m);
    }
    double z = Median(zipTimes), m = Median(miniTimes);
    std::printf("figure: extraction time ratio %.3f (ZipExtract %.1f ms vs miniunz %.1f ms, median of %d; target <= 1.1)\n",
                z / m, z, m, rounds);
    RemoveTree(zipDest);
    RemoveTree(miniDest);
    return 0;
}

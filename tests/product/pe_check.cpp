// Static facts of a built installer, read from its file without running it (so they can be
// checked on a machine that cannot execute it): the PE machine, the PE32/PE32+ kind, the
// subsystem, and whether the embedded archive is inside as a byte set (32-bit 1, 32-bit
// length, the archive's bytes).
//   pe_check EXE ARCHIVE      prints "machine 0x14c", "kind PE32", "subsystem 2",
//                             "payload at OFFSET" or "payload missing"; exit 1 on a bad file
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

bool ReadFile(const char* path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

uint32_t Le(const std::string& b, size_t at, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pe_check EXE ARCHIVE\n");
        return 2;
    }
    std::string exe, archive;
    if (!ReadFile(argv[1], exe) || !ReadFile(argv[2], archive)) {
        std::fprintf(stderr, "pe_check: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    if (exe.size() < 0x40 || exe.compare(0, 2, "MZ") != 0) {
        std::fprintf(stderr, "pe_check: %s is no MZ file\n", argv[1]);
        return 1;
    }
    const size_t pe = Le(exe, 0x3C, 4);
    // Signature (4), file header (20), then the optional header: magic at +0, subsystem at +68
    // in both PE32 and PE32+.
    if (pe + 24 + 70 > exe.size() || exe.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
        std::fprintf(stderr, "pe_check: %s has no PE header\n", argv[1]);
        return 1;
    }
    const uint32_t machine = Le(exe, pe + 4, 2);
    const uint32_t magic = Le(exe, pe + 24, 2);
    const uint32_t subsystem = Le(exe, pe + 24 + 68, 2);
    std::printf("machine 0x%x\n", machine);
    std::printf("kind %s\n", magic == 0x10b ? "PE32" : magic == 0x20b ? "PE32+" : "unknown");
    std::printf("subsystem %u\n", subsystem);

    std::string set("\1\0\0\0", 4);
    const uint32_t n = static_cast<uint32_t>(archive.size());
    for (int i = 0; i < 4; ++i) set.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    set += archive;
    auto at = std::search(exe.begin(), exe.end(), std::boyer_moore_horspool_searcher(set.begin(), set.end()));
    if (at == exe.end()) std::printf("payload missing\n");
    else std::printf("payload at %zu\n", static_cast<size_t>(at - exe.begin()));
    return 0;
}

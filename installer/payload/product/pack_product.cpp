// pack_product: builds the installer's payload, the ZIP archive of the stand-in product.
// It runs on the build machine (host compiler, host zlib, minizip's zip API).
//
//   pack_product <Brannoch.exe> <archive.zip>
//
// Every file's content is generated here from a fixed seed, except the main program, which is the
// Brannoch.exe the build has just linked, padded to its size in the archive. The output is the
// same byte for byte on every run: fixed dates, fixed seeds, one zlib.
//
// The archive has the shape the installer relies on: 68 entries in a fixed order, local records
// back to back from offset 0, no data descriptors, no ZIP64, no comment, version needed 10 for
// stored and 20 for deflated entries, flags 0, version made by 63, internal attributes 0, external
// attributes 0x10 on folders and 0x20 on files, no local extra field and one NTFS extra field in
// every central header. Its total size is fixed too: the stored archive inside it (entry 26)
// takes up whatever the other entries leave.
#include <zlib.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kArchiveSize = 16607893;
constexpr uint32_t kProgramSize = 2562048;
constexpr int kDeflateLevel = 6;  // minizip marks levels 1, 2, 8 and 9 in the flags; 6 keeps them 0
constexpr uint16_t kMadeBy = 63;  // MS-DOS host, format version 6.3

enum class Content {
    Folder,
    Text,     // lines of words, deflates to about a third
    Binary,   // bytes of 4 random bits each, deflates to about half
    Noise,    // random bytes, does not deflate
    Program,  // the linked Brannoch.exe, padded with Binary bytes
    Archive,  // a stored ZIP archive that fills the payload up to its fixed size
};

struct EntryLayout {
    const char* name;  // GBK at run time (the tool is compiled with -fexec-charset=GBK)
    Content content;
    uint32_t size;
};

// In archive order. Folders come before everything inside them.
const EntryLayout kEntries[] = {
    {"Quorvane/", Content::Folder, 0},
    {"Quorvane/说明.txt", Content::Text, 6144},
    {"Quorvane/许可协议.txt", Content::Text, 18317},
    {"Quorvane/Brannoch.ini", Content::Text, 1206},
    {"Quorvane/QvCore.dll", Content::Noise, 3989504},
    {"Quorvane/更新日志.txt", Content::Text, 24096},
    {"Quorvane/Data/", Content::Folder, 0},
    {"Quorvane/Data/Background/", Content::Folder, 0},
    {"Quorvane/Data/Background/默认背景.jpg", Content::Noise, 412316},
    {"Quorvane/Data/Background/SkinPack/", Content::Folder, 0},
    {"Quorvane/Data/Background/SkinPack/skin_01_晨曦.png", Content::Noise, 231907},
    {"Quorvane/Data/Background/SkinPack/skin_02_暮色.png", Content::Noise, 198455},
    {"Quorvane/Data/Background/SkinPack/skin_03_星空.png", Content::Noise, 306112},
    {"Quorvane/Data/Background/SkinPack/skin_04_海岸.png", Content::Noise, 254780},
    {"Quorvane/Data/Background/SkinPack/skin_05_森林.png", Content::Noise, 287341},
    {"Quorvane/Data/Background/SkinPack/skin_06_雪原.png", Content::Noise, 176020},
    {"Quorvane/Data/Background/SkinPack/skin_07_沙漠.png", Content::Noise, 219833},
    {"Quorvane/Data/Background/SkinPack/skin_08_湖泊.png", Content::Noise, 240158},
    {"Quorvane/Data/Background/SkinPack/skin_09_城市.png", Content::Noise, 312664},
    {"Quorvane/Data/Background/SkinPack/skin_10_古镇.png", Content::Noise, 205497},
    {"Quorvane/Data/Background/SkinPack/skin_11_竹林.png", Content::Noise, 188762},
    {"Quorvane/Data/Background/SkinPack/skin_12_花海.png", Content::Noise, 263109},
    {"Quorvane/Data/Background/SkinPack/skin_13_山峦.png", Content::Noise, 229874},
    {"Quorvane/Data/Background/SkinPack/skin_14_云海.png", Content::Noise, 247315},
    {"Quorvane/Data/Background/SkinPack/skin_15_极光.png", Content::Noise, 281206},
    {"Quorvane/Data/资源包.zip", Content::Archive, 0},
    {"Quorvane/Data/配置.dat", Content::Binary, 65536},
    {"Quorvane/Data/CacheTmp/", Content::Folder, 0},
    {"Quorvane/QvRender.dll", Content::Binary, 1425408},
    {"Quorvane/QvAudio.dll", Content::Binary, 901120},
    {"Quorvane/QvNet2.dll", Content::Binary, 614400},
    {"Quorvane/msvcr_qv.dll", Content::Binary, 696320},
    {"Quorvane/libpng_qv.dll", Content::Binary, 253952},
    {"Quorvane/语言包_简体中文.lng", Content::Text, 88412},
    {"Quorvane/语言包_English.lng", Content::Text, 97036},
    {"Quorvane/常见问题.txt", Content::Text, 12580},
    {"Quorvane/Brannoch.exe.manifest", Content::Text, 1142},
    {"Quorvane/字体.ttf", Content::Binary, 1802240},
    {"Quorvane/Icon/", Content::Folder, 0},
    {"Quorvane/卸载程序.exe", Content::Binary, 180224},
    {"Quorvane/Icon/程序图标.ico", Content::Binary, 70334},
    {"Quorvane/Icon/Toolbar24/", Content::Folder, 0},
    {"Quorvane/Icon/Toolbar24/tb_open.png", Content::Noise, 11873},
    {"Quorvane/Icon/Toolbar24/tb_save.png", Content::Noise, 9420},
    {"Quorvane/Icon/Toolbar24/tb_undo.png", Content::Noise, 14302},
    {"Quorvane/Icon/Toolbar24/tb_redo.png", Content::Noise, 13977},
    {"Quorvane/Icon/Toolbar24/tb_cut.png", Content::Noise, 8164},
    {"Quorvane/Icon/Toolbar24/tb_copy.png", Content::Noise, 10235},
    {"Quorvane/Icon/Toolbar24/tb_paste.png", Content::Noise, 12788},
    {"Quorvane/Icon/Toolbar24/tb_find.png", Content::Noise, 15630},
    {"Quorvane/Icon/Toolbar24/tb_zoom.png", Content::Noise, 11049},
    {"Quorvane/Icon/Toolbar24/tb_help.png", Content::Noise, 19512},
    {"Quorvane/QvScript.dll", Content::Binary, 507904},
    {"Quorvane/QvUpdate.exe", Content::Binary, 303104},
    {"Quorvane/崩溃报告.exe", Content::Binary, 204800},
    {"Quorvane/QvPhysics.dll", Content::Binary, 794624},
    {"Quorvane/QvVideo.dll", Content::Binary, 1089536},
    {"Quorvane/Brannoch.exe", Content::Program, kProgramSize},
    {"Quorvane/用户手册.chm", Content::Noise, 806912},
    {"Quorvane/Plugins/", Content::Folder, 0},
    {"Quorvane/QvPlugin.dll", Content::Binary, 151552},
    {"Quorvane/Plugins/Disabled/", Content::Folder, 0},
    {"Quorvane/d3dx9_qv.dll", Content::Binary, 1003520},
    {"Quorvane/QvFonts.dll", Content::Binary, 294912},
    {"Quorvane/官方网站.url", Content::Text, 96},
    {"Quorvane/Readme.txt", Content::Text, 4410},
    {"Quorvane/版本信息.txt", Content::Text, 742},
    {"Quorvane/QvLauncher.cfg", Content::Text, 2318},
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "pack_product: %s\n", what.c_str());
    std::exit(1);
}

// splitmix64: small, fast and the same everywhere.
struct Random {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

Bytes NoiseBytes(Random& rng, size_t size) {
    Bytes out(size);
    for (size_t i = 0; i < size; i += 8) {
        uint64_t v = rng.Next();
        for (size_t k = 0; k < 8 && i + k < size; k++) out[i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    return out;
}

Bytes BinaryBytes(Random& rng, size_t size) {
    Bytes out(size);
    for (size_t i = 0; i < size; i += 16) {
        uint64_t v = rng.Next();
        for (size_t k = 0; k < 16 && i + k < size; k++) out[i + k] = static_cast<uint8_t>((v >> (4 * k)) & 0x0F) * 0x11;
    }
    return out;
}

Bytes TextBytes(Random& rng, size_t size) {
    static const char* const kWords[] = {
        "Quorvane", "Brannoch", "Tolvane", "data", "folder", "version", "update", "option",
        "window", "player", "file", "the", "and", "of", "to", "is", "a", "in", "for", "with",
        "安装", "程序", "版本", "文件", "设置", "窗口", "数据", "更新", "用户", "说明", "支持", "运行",
    };
    constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
    std::string text;
    size_t lineLength = 0;
    while (text.size() < size) {
        const char* word = kWords[rng.Next() % kWordCount];
        text += word;
        lineLength += std::strlen(word);
        if (lineLength > 60 + rng.Next() % 20) {
            text += "\r\n";
            lineLength = 0;
        } else {
            text += ' ';
        }
    }
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

Bytes ReadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) Fail("cannot open " + path);
    Bytes out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        Fail("cannot write " + path);
}

uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | static_cast<uint32_t>(Get16(b, at + 2)) << 16; }
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put64(uint8_t* p, uint64_t v) {
    for (int k = 0; k < 8; k++) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Every entry's time: a fixed day, one minute apart, so the build is reproducible.
struct EntryTime {
    int year = 2014, month = 7, day = 18, hour, minute, second = 0;
};
EntryTime TimeOfEntry(size_t index) { return {2014, 7, 18, 10 + static_cast<int>(index / 60), static_cast<int>(index % 60), 0}; }

uint32_t DosDateTime(const EntryTime& t) {
    uint32_t date = static_cast<uint32_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
    uint32_t time = static_cast<uint32_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
    return date << 16 | time;
}

// The same moment as a FILETIME, taken as UTC: 100 ns ticks since 1601-01-01.
uint64_t FileTime(const EntryTime& t) {
    // Days from 1970-01-01 (civil calendar, proleptic Gregorian).
    int y = t.year - (t.month <= 2);
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int doy = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
    int64_t seconds = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    return static_cast<uint64_t>(seconds + 11644473600ll) * 10000000ull;
}

// The NTFS extra field (0x000A): 4 reserved bytes, then tag 1 of 24 bytes holding the
// modification, access and creation times.
std::vector<uint8_t> NtfsExtraField(const EntryTime& t) {
    std::vector<uint8_t> f(36, 0);
    f[0] = 0x0A;
    f[2] = 32;
    f[8] = 1;
    f[10] = 24;
    uint64_t ft = FileTime(t);
    Put64(&f[12], ft);
    Put64(&f[20], ft);
    Put64(&f[28], ft);
    return f;
}

struct Item {
    std::string name;
    Bytes data;
    bool store;  // folders and archives are stored, everything else deflated
    EntryTime time;
};

// minizip writes version needed 20 for every entry and marks text-like data in the internal
// attributes; both are set here to what the installer's archive carries.
void MendHeaders(const std::string& path) {
    Bytes zip = ReadFile(path);
    if (zip.size() < 22) Fail(path + ": too short");
    size_t end = zip.size() - 22;
    if (Get32(zip, end) != 0x06054B50 || Get16(zip, end + 20) != 0) Fail(path + ": no end record");
    uint16_t count = Get16(zip, end + 10);
    size_t at = Get32(zip, end + 16);
    for (uint16_t i = 0; i < count; i++) {
        if (Get32(zip, at) != 0x02014B50) Fail(path + ": bad central header");
        uint16_t method = Get16(zip, at + 10);
        uint16_t needed = method == 0 ? 10 : 20;
        size_t local = Get32(zip, at + 42);
        if (Get32(zip, local) != 0x04034B50) Fail(path + ": bad local header");
        if (Get16(zip, at + 8) != 0 || Get16(zip, local + 6) != 0) Fail(path + ": flags set");
        if (Get16(zip, local + 28) != 0) Fail(path + ": local extra field");
        Put16(zip, at + 6, needed);
        Put16(zip, local + 4, needed);
        Put16(zip, at + 36, 0);
        at += 46 + Get16(zip, at + 28) + Get16(zip, at + 30) + Get16(zip, at + 32);
    }
    if (at != end) Fail(path + ": central directory does not end at the end record");
    WriteFile(path, zip);
}

// Writes the items in order through minizip and returns the archive's size.
size_t WriteZip(const std::string& path, const std::vector<Item>& items) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) Fail("cannot create " + path);
    for (const Item& item : items) {
        bool folder = !item.name.empty() && item.name.back() == '/';
        zip_fileinfo info = {};
        info.dosDate = DosDateTime(item.time);
        info.internal_fa = 0;
        info.external_fa = folder ? 0x10 : 0x20;
        std::vector<uint8_t> extra = NtfsExtraField(item.time);
        int method = item.store ? 0 : Z_DEFLATED;
        int level = item.store ? 0 : kDeflateLevel;
        int err = zipOpenNewFileInZip4_64(zf, item.name.c_str(), &info, nullptr, 0, extra.data(),
                                          static_cast<uInt>(extra.size()), nullptr, method, level, 0,
                                          -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                          kMadeBy, 0, 0);
        for (size_t done = 0; err == ZIP_OK && done < item.data.size();) {
            unsigned chunk = static_cast<unsigned>(std::min<size_t>(item.data.size() - done, 1u << 20));
            err = zipWriteInFileInZip(zf, item.data.data() + done, chunk);
            done += chunk;
        }
        if (err == ZIP_OK) err = zipCloseFileInZip(zf);
        if (err != ZIP_OK) Fail("cannot add " + item.name + " to " + path);
    }
    if (zipClose(zf, nullptr) != ZIP_OK) Fail("cannot close " + path);
    MendHeaders(path);
    return ReadFile(path).size();
}

// Entry 26: a small archive of its own whose stored pack file takes up `fill` bytes.
Bytes InnerArchive(const std::string& scratchPath, size_t fill) {
    Random rng{0x5265736F75726365ull};
    EntryTime t = TimeOfEntry(25);
    std::vector<Item> items = {
        {"资源/", {}, true, t},
        {"资源/索引.txt", TextBytes(rng, 3072), false, t},
        {"资源/资源.pak", NoiseBytes(rng, fill), true, t},
    };
    WriteZip(scratchPath, items);
    Bytes out = ReadFile(scratchPath);
    std::remove(scratchPath.c_str());
    return out;
}

std::vector<Item> ProductItems(const Bytes& program) {
    std::vector<Item> items;
    for (size_t i = 0; i < sizeof(kEntries) / sizeof(kEntries[0]); i++) {
        const EntryLayout& layout = kEntries[i];
        Random rng{0x51756F7276616E65ull ^ (i * 0x100000001B3ull)};
        Item item{layout.name, {}, false, TimeOfEntry(i)};
        switch (layout.content) {
        case Content::Folder: item.store = true; break;
        case Content::Text: item.data = TextBytes(rng, layout.size); break;
        case Content::Binary: item.data = BinaryBytes(rng, layout.size); break;
        case Content::Noise: item.data = NoiseBytes(rng, layout.size); break;
        case Content::Archive: item.store = true; break;  // filled in later
        case Content::Program: {
            if (program.size() > layout.size) Fail("Brannoch.exe is larger than its place in the archive");
            // The padding is an overlay after the image: Windows loads only what the headers map.
            Bytes pad = BinaryBytes(rng, layout.size - program.size());
            item.data = program;
            item.data.insert(item.data.end(), pad.begin(), pad.end());
            break;
        }
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) Fail("usage: pack_product <Brannoch.exe> <archive.zip>");
    const std::string out = argv[2];
    const std::string draft = out + ".draft";
    const std::string scratch = out + ".inner";

    std::vector<Item> items = ProductItems(ReadFile(argv[1]));
    size_t archiveIndex = 0;
    while (kEntries[archiveIndex].content != Content::Archive) archiveIndex++;

    // First with an empty pack file: a stored entry adds exactly its own size to the total,
    // so that draft tells how much the pack file must hold.
    items[archiveIndex].data = InnerArchive(scratch, 0);
    size_t draftSize = WriteZip(draft, items);
    if (draftSize > kArchiveSize) Fail("the product is larger than the payload");
    items[archiveIndex].data = InnerArchive(scratch, kArchiveSize - draftSize);
    size_t size = WriteZip(draft, items);
    if (size != kArchiveSize) Fail("the payload came out at " + std::to_string(size) + " bytes");
    if (std::rename(draft.c_str(), out.c_str()) != 0) Fail("cannot move the payload into place");

    std::printf("pack_product: %s, %zu entries, %zu bytes (pack file %zu bytes)\n", out.c_str(), items.size(),
                size, kArchiveSize - draftSize);
    return 0;
}

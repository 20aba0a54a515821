// The product archive as the installer carries it: a byte set in .rdata, and a ZIP archive of
// exactly the shape that the extraction, the install log and the finish actions rely on.
#include <windows.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "payload.h"

namespace {

constexpr uint32_t kArchiveSize = 16607893;
constexpr uint32_t kCentralOffset = 16600261;
constexpr uint32_t kCentralSize = 7610;
constexpr int kEntryCount = 68;

// ZIP fields are little-endian and may sit at any byte offset, so values are built byte by byte
// rather than read through wider pointers; Get32 and Get64 combine two reads of the next smaller
// size, low half first.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }
uint64_t Get64(const uint8_t* p) { return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32; }

// One central-directory record with the fields the tests compare. `central` and `local` point
// straight into the byte set; `local` is null when the local header would run past the end of the
// archive.
struct Entry {
    int number;  // from 1, in central-directory order
    const uint8_t* central;
    const uint8_t* local;
    std::string name;
    uint16_t madeBy, needed, flags, method, internal;
    uint32_t dosTime, crc, packed, size, external, localOffset;
    std::vector<uint8_t> extra;
    uint16_t commentLength, diskStart;
    // A trailing '/' marks a directory entry; an empty name counts as a file.
    bool Folder() const { return !name.empty() && name.back() == '/'; }
    // The data starts after the 30-byte local header and the name and extra field whose lengths
    // the local header itself gives at offsets 26 and 28. Requires `local` to be non-null.
    const uint8_t* Data() const { return local + 30 + Get16(local + 26) + Get16(local + 28); }
};

// Through a pointer the compiler cannot follow: it knows PayloadArchive only as its 8-byte
// header and would warn about every read of the bytes behind it.
const uint8_t* ArchiveBytes() {
    const runtime::ByteSet* volatile set = &PayloadArchive;
    return set->Bytes();
}
// The end record is taken as the last 22 bytes, which holds only while the archive has no comment;
// the layout test checks that its comment length is 0.
const uint8_t* EndRecord() { return ArchiveBytes() + PayloadArchive.length - 22; }

// The central directory, read straight from the byte set. Empty when the end record is not
// where the archive says it is; the tests below then fail on their own checks.
const std::vector<Entry>& Entries() {
    // Parsed once, on the first call, and shared by every test after that.
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> out;
        const uint8_t* base = ArchiveBytes();
        uint32_t length = PayloadArchive.length;
        // The length check comes first, so EndRecord() is never read when the archive is shorter
        // than an end record.
        if (length < 22 || Get32(EndRecord()) != 0x06054B50) return out;
        uint32_t offset = Get32(EndRecord() + 16);
        // The walk stops after the total entry count from the end record, or earlier once a
        // 46-byte fixed header would no longer fit.
        for (int i = 0; i < Get16(EndRecord() + 10) && offset + 46 <= length; i++) {
            const uint8_t* c = base + offset;
            // A wrong signature ends the list early; the tests' size assertions then fail.
            if (Get32(c) != 0x02014B50) break;
            Entry e;
            e.number = i + 1;
            e.central = c;
            e.madeBy = Get16(c + 4);
            e.needed = Get16(c + 6);
            e.flags = Get16(c + 8);
            e.method = Get16(c + 10);
            e.dosTime = Get32(c + 12);
            e.crc = Get32(c + 16);
            e.packed = Get32(c + 20);
            e.size = Get32(c + 24);
            uint16_t nameLength = Get16(c + 28), extraLength = Get16(c + 30);
            e.commentLength = Get16(c + 32);
            e.diskStart = Get16(c + 34);
            e.internal = Get16(c + 36);
            e.external = Get32(c + 38);
            e.localOffset = Get32(c + 42);
            e.name.assign(reinterpret_cast<const char*>(c + 46), nameLength);
            e.extra.assign(c + 46 + nameLength, c + 46 + nameLength + extraLength);
            // Left null rather than pointing past the data; the layout test asserts it before any
            // read through it.
            e.local = e.localOffset + 30 <= length ? base + e.localOffset : nullptr;
            out.push_back(e);
            // The next record follows the 46 fixed bytes and the three variable fields: a 9-byte
            // name like "Quorvane/" with a 36-byte extra field and no comment moves the offset by
            // 91.
            offset += 46 + nameLength + extraLength + e.commentLength;
        }
        return out;
    }();
    return entries;
}

// Drops one trailing '/' and keeps everything up to and including the last remaining '/'. For
// example "Quorvane/Data/" gives "Quorvane/", and "Quorvane/" gives "" because rfind returns npos
// and npos + 1 is 0. The name must not be empty.
std::string Parent(const std::string& name) {
    std::string trimmed = name.substr(0, name.size() - (name.back() == '/' ? 1 : 0));
    return trimmed.substr(0, trimmed.rfind('/') + 1);  // '/' never occurs inside a GBK character
}

// With MB_ERR_INVALID_CHARS an invalid code page 936 sequence makes the size query return 0, so
// the result is empty; the GBK test treats an empty result as a failure.
std::wstring Wide(const std::string& gbk) {
    int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()), &out[0], n);
    return out;
}

// Inflates (or copies) one entry's data as the extraction would.
bool ReadEntryData(const Entry& e, std::vector<uint8_t>& out) {
    // Sized to the declared size up front, so inflate writes straight into the vector and a short
    // stream is caught by total_out.
    out.assign(e.size, 0);
    if (e.method == 0) {
        // A stored entry must have identical packed and unpacked sizes.
        if (e.packed != e.size) return false;
        if (e.size) std::memcpy(out.data(), e.Data(), e.size);
        return true;
    }
    z_stream zs = {};
    // Negative window bits select raw deflate with no zlib header, the form in which method 8 data
    // sits in a ZIP archive.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(e.Data());
    zs.avail_in = e.packed;
    zs.next_out = out.data();
    zs.avail_out = e.size;
    // All input and the whole output buffer are given at once, so a single call with Z_FINISH has
    // to reach the stream end. Leftover input, or output that is shorter than e.size, both fail.
    int rc = inflate(&zs, Z_FINISH);
    bool whole = rc == Z_STREAM_END && zs.avail_in == 0 && zs.total_out == e.size;
    inflateEnd(&zs);
    return whole;
}

// ---------------------------------------------------------------------------------------------

TEST(PayloadByteSet, HoldsTheArchiveInReadOnlyDataOfTheModule) {
    // The byte set is an 8-byte header (the field `one`, then the length) followed by the archive
    // bytes.
    EXPECT_EQ(PayloadArchive.one, 1u);
    EXPECT_EQ(PayloadArchive.length, kArchiveSize);

    // The byte set lies in a read-only section of this program's own image.
    HMODULE module = GetModuleHandleA(nullptr);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const uint8_t*>(module) + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    // The search wants a section that holds the header and the whole archive behind it; if several
    // sections match, the last one wins.
    uintptr_t rva = reinterpret_cast<uintptr_t>(&PayloadArchive) - reinterpret_cast<uintptr_t>(module);
    const IMAGE_SECTION_HEADER* home = nullptr;
    for (int i = 0; i < nt->FileHeader.NumberOfSections; i++, section++) {
        if (rva >= section->VirtualAddress && rva + 8 + kArchiveSize <= section->VirtualAddress + section->Misc.VirtualSize)
            home = section;
    }
    ASSERT_NE(home, nullptr);
    // Only the first 6 of the 8 name bytes are compared.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(home->Name), 6), ".rdata");
    EXPECT_FALSE(home->Characteristics & IMAGE_SCN_MEM_WRITE);
    EXPECT_EQ(ArchiveBytes(), reinterpret_cast<const uint8_t*>(&PayloadArchive) + 8);
}

TEST(PayloadLayout, StartAndEndRecordAreThoseTheInstallerExpects) {
    const uint8_t* a = ArchiveBytes();
    ASSERT_EQ(PayloadArchive.length, kArchiveSize);
    EXPECT_EQ(std::memcmp(a, "PK\x03\x04", 4), 0);
    // The extraction's archive test reads offsets 24..27 (name length in the upper half).
    EXPECT_GE(static_cast<int32_t>(Get32(a + 24)), 1);

    const uint8_t* end = EndRecord();
    EXPECT_EQ(Get32(end), 0x06054B50u);
    EXPECT_EQ(Get16(end + 4), 0) << "number of this disk";
    EXPECT_EQ(Get16(end + 6), 0) << "disk of the central directory";
    EXPECT_EQ(Get16(end + 8), kEntryCount) << "entries on this disk";
    EXPECT_EQ(Get16(end + 10), kEntryCount) << "entries in all";
    EXPECT_EQ(Get32(end + 12), kCentralSize);
    EXPECT_EQ(Get32(end + 16), kCentralOffset);
    EXPECT_EQ(Get16(end + 20), 0) << "comment length";

    // No ZIP64 end record or locator before the end record.
    EXPECT_NE(Get32(end - 20), 0x07064B50u);
    // The three constants must tile the archive exactly: 16600261 + 7610 + 22 = 16607893.
    EXPECT_EQ(kCentralOffset + kCentralSize + 22, kArchiveSize);
}

TEST(PayloadLayout, LocalRecordsLieBackToBackInCentralDirectoryOrder) {
    const std::vector<Entry>& entries = Entries();
    ASSERT_EQ(entries.size(), static_cast<size_t>(kEntryCount));
    // This is the offset where the next local record has to start: after the previous one's
    // 30-byte header, its name and its packed data, with no extra field and no data descriptor in
    // between.
    uint32_t expected = 0;
    uint32_t centralEnd = kCentralOffset;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.number);
        ASSERT_EQ(e.localOffset, expected) << "no gap, no data descriptor, no reordering";
        ASSERT_NE(e.local, nullptr);
        const uint8_t* l = e.local;
        EXPECT_EQ(Get32(l), 0x04034B50u);
        EXPECT_EQ(Get16(l + 4), e.needed);
        EXPECT_EQ(Get16(l + 6), e.flags);
        EXPECT_EQ(Get16(l + 8), e.method);
        EXPECT_EQ(Get32(l + 10), e.dosTime);
        EXPECT_EQ(Get32(l + 14), e.crc);
        EXPECT_EQ(Get32(l + 18), e.packed);
        EXPECT_EQ(Get32(l + 22), e.size);
        EXPECT_EQ(Get16(l + 26), e.name.size());
        EXPECT_EQ(Get16(l + 28), 0) << "local extra field length";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(l + 30), e.name.size()), e.name);
        expected = e.localOffset + 30 + static_cast<uint32_t>(e.name.size()) + e.packed;
        // Recomputed on every pass, so it ends up at the end of the last central record. No
        // comment length is added, since another test asserts that it is 0.
        centralEnd = static_cast<uint32_t>(e.central - ArchiveBytes()) + 46 + e.name.size() + e.extra.size();
    }
    EXPECT_EQ(expected, kCentralOffset) << "the local records end where the central directory begins";
    EXPECT_EQ(centralEnd, kArchiveSize - 22) << "the central directory ends at the end record";
}

TEST(PayloadLayout, EveryHeaderCarriesTheFixedFields) {
    ASSERT_EQ(Entries().size(), static_cast<size_t>(kEntryCount));
    for (const Entry& e : Entries()) {
        SCOPED_TRACE(e.number);
        EXPECT_EQ(e.madeBy, 63) << "MS-DOS host, format 6.3";
        EXPECT_EQ(e.flags, 0) << "no encryption, no data descriptor, no UTF-8 names";
        ASSERT_TRUE(e.method == 0 || e.method == 8) << e.method;
        // Stored entries need version 1.0 and deflated ones 2.0.
        EXPECT_EQ(e.needed, e.method == 0 ? 10 : 20);
        EXPECT_EQ(e.internal, 0);
        // These are MS-DOS attributes: 0x10 marks a directory and 0x20 marks an archive file.
        EXPECT_EQ(e.external, e.Folder() ? 0x10u : 0x20u);
        EXPECT_EQ(e.commentLength, 0);
        EXPECT_EQ(e.diskStart, 0);

        // One NTFS field: ID 0x000A, 32 bytes: 4 reserved, tag 1 of 24 bytes with three FILETIMEs.
        ASSERT_EQ(e.extra.size(), 36u);
        const uint8_t* x = e.extra.data();
        EXPECT_EQ(Get16(x), 0x000A);
        EXPECT_EQ(Get16(x + 2), 32);
        EXPECT_EQ(Get32(x + 4), 0u);
        EXPECT_EQ(Get16(x + 8), 1);
        EXPECT_EQ(Get16(x + 10), 24);
        // Each of the three timestamps has to be set.
        for (int k = 0; k < 3; k++) EXPECT_GT(Get64(x + 12 + 8 * k), 0u);
    }
}

// The stretch of the archive each entry belongs to, in order: a directory entry or files, and the
// entry number of the folder they lie directly in (0: the top folder "Quorvane/" has none).
struct EntryRange {
    int first, last;
    bool folders;
    int parent;
};

TEST(PayloadEntries, FollowTheEntryTable) {
    // Ranges run in order with no gaps, and `parent` is an entry number. For example, {11, 25,
    // false, 10} says that entries 11 to 25 are files directly in entry 10's folder, which lies in
    // 8, then 7, then 1.
    const std::vector<EntryRange> table = {
        {1, 1, true, 0},     {2, 6, false, 1},    {7, 7, true, 1},     {8, 8, true, 7},
        {9, 9, false, 8},    {10, 10, true, 8},   {11, 25, false, 10}, {26, 27, false, 7},
        {28, 28, true, 7},   {29, 38, false, 1},  {39, 39, true, 1},   {40, 40, false, 1},
        {41, 41, false, 39}, {42, 42, true, 39},  {43, 52, false, 42}, {53, 59, false, 1},
        {60, 60, true, 1},   {61, 61, false, 1},  {62, 62, true, 60},  {63, 68, false, 1},
    };
    const std::vector<Entry>& entries = Entries();
    ASSERT_EQ(entries.size(), static_cast<size_t>(kEntryCount));
    // The vector is indexed from 0, while entry numbers start at 1: entries[6] is entry 7.
    EXPECT_EQ(entries[0].name, "Quorvane/");
    EXPECT_EQ(entries[6].name, "Quorvane/Data/");
    EXPECT_EQ(entries[7].name, "Quorvane/Data/Background/");
    EXPECT_EQ(entries[38].name, "Quorvane/Icon/");
    EXPECT_EQ(entries[57].name, "Quorvane/Brannoch.exe");

    int covered = 0;
    for (const EntryRange& range : table) {
        for (int n = range.first; n <= range.last; n++, covered++) {
            const Entry& e = entries[n - 1];
            SCOPED_TRACE(e.number);
            // `covered` counts entries already visited, so the first range has to start at 1 and
            // each later range right after the one before it.
            EXPECT_EQ(covered + 1, n) << "the table covers every entry once";
            EXPECT_EQ(e.Folder(), range.folders) << e.name;
            if (range.parent) {
                EXPECT_EQ(Parent(e.name), entries[range.parent - 1].name);
            }
        }
    }
    EXPECT_EQ(covered, kEntryCount);

    // The empty sub-folders (entries 28 and 62) hold nothing at all.
    for (int empty : {28, 62})
        for (const Entry& e : entries)
            EXPECT_TRUE(e.number == empty || e.name.rfind(entries[empty - 1].name, 0) != 0) << e.name;
}

TEST(PayloadEntries, EveryFolderComesBeforeWhatItHolds) {
    const std::vector<Entry>& entries = Entries();
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        // Every name lies under the top folder.
        EXPECT_EQ(e.name.rfind("Quorvane/", 0), 0u);
        if (e.name == "Quorvane/") continue;
        std::string parent = Parent(e.name);
        bool before = false;
        for (const Entry& f : entries) {
            if (f.number >= e.number) break;
            // The scan breaks at the entry itself, so only earlier entries can supply its folder.
            before = before || (f.Folder() && f.name == parent);
        }
        EXPECT_TRUE(before) << "no directory entry for " << parent << " before it";
    }
}

TEST(PayloadEntries, FileCountsOfTheListedFolders) {
    struct Row {
        std::string folder;
        int files;
    };
    const std::vector<Row> rows = {
        {"Quorvane/", 30},
        {"Quorvane/Data/", 2},
        {"Quorvane/Data/Background/", 1},
        {"Quorvane/Data/That/", 0},
        {"Quorvane/Icon/", 1},
    };
    for (const Row& row : rows) {
        int files = 0;
        // The comparison adds 0 or 1, and it counts only files lying directly in the folder, not
        // files in its sub-folders.
        for (const Entry& e : Entries()) files += !e.Folder() && Parent(e.name) == row.folder;
        EXPECT_EQ(files, row.files) << row.folder;
    }
    // No That folder under Data, in any letter case, and nothing inside one.
    for (const Entry& e : Entries())
        EXPECT_NE(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, e.name.c_str(),
                                 static_cast<int>(std::min<size_t>(e.name.size(), 19)), "Quorvane/Data/That/", 19),
                  CSTR_EQUAL)
            << e.name;
}

TEST(PayloadEntries, MethodsSizesAndChecksums) {
    const std::vector<Entry>& entries = Entries();
    ASSERT_EQ(entries.size(), static_cast<size_t>(kEntryCount));
    int folders = 0, deflated = 0, storedFiles = 0;
    uint32_t largest = 0;
    std::vector<uint8_t> data;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        if (e.Folder()) {
            folders++;
            EXPECT_EQ(e.method, 0);
            EXPECT_EQ(e.size, 0u);
            EXPECT_EQ(e.packed, 0u);
            EXPECT_EQ(e.crc, 0u);
            continue;
        }
        (e.method == 8 ? deflated : storedFiles)++;
        largest = std::max(largest, e.size);
        // An ASSERT here ends the test at the first entry that does not inflate, before its CRC is
        // compared.
        ASSERT_TRUE(ReadEntryData(e, data)) << "data does not inflate to exactly its size";
        // This is zlib's CRC-32 started from 0, the checksum that ZIP records.
        EXPECT_EQ(crc32(0, data.data(), static_cast<uInt>(data.size())), e.crc);
    }
    // 9 folders + 58 deflated + 1 stored gives all 68 entries.
    EXPECT_EQ(folders, 9);
    EXPECT_EQ(deflated, 58);
    EXPECT_EQ(storedFiles, 1);
    EXPECT_EQ(largest, 3989504u);
}

TEST(PayloadEntries, StoredFileIsItselfAZipArchive) {
    ASSERT_EQ(Entries().size(), static_cast<size_t>(kEntryCount));
    // Index 25 is entry 26, the first of the two files in Quorvane/Data/. Because it is stored,
    // its bytes can be checked in place through Data().
    const Entry& e = Entries()[25];
    EXPECT_FALSE(e.Folder());
    EXPECT_EQ(e.method, 0);
    // The entry needs at least room for a local header and an end record.
    ASSERT_GE(e.size, 22u + 30u);
    const uint8_t* data = e.Data();
    EXPECT_EQ(std::memcmp(data, "PK\x03\x04", 4), 0);
    const uint8_t* end = data + e.size - 22;
    EXPECT_EQ(Get32(end), 0x06054B50u);
    // The nested archive's central size plus offset plus 22 has to land exactly on its last byte.
    EXPECT_EQ(Get32(end + 12) + Get32(end + 16) + 22, e.size) << "its own end record closes it";
}

TEST(PayloadEntries, MainProgramIsAWindowsProgram) {
    ASSERT_EQ(Entries().size(), static_cast<size_t>(kEntryCount));
    // Index 57 is entry 58, part of the run of files directly in Quorvane/.
    const Entry& e = Entries()[57];
    EXPECT_EQ(e.name, "Quorvane/Brannoch.exe");
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.size, 2562048u);
    std::vector<uint8_t> image;
    ASSERT_TRUE(ReadEntryData(e, image));
    ASSERT_GT(image.size(), 0x100u);
    EXPECT_EQ(image[0], 'M');
    EXPECT_EQ(image[1], 'Z');
    // The PE header's offset is read from e_lfanew at 0x3C; the next line checks that the fields
    // read below lie inside the image.
    uint32_t pe = Get32(image.data() + 0x3C);
    ASSERT_LT(pe + 0x60, image.size());
    EXPECT_EQ(Get32(image.data() + pe), 0x00004550u);             // "PE\0\0"
    // Linked for the build's own target, as this test program is: PE32 for i686, PE32+ for x86_64.
#ifdef _WIN64
    EXPECT_EQ(Get16(image.data() + pe + 4), IMAGE_FILE_MACHINE_AMD64);
    // The optional header starts 24 bytes into the PE header: 4 signature bytes followed by the
    // 20-byte file header.
    EXPECT_EQ(Get16(image.data() + pe + 24), IMAGE_NT_OPTIONAL_HDR64_MAGIC);
#else
    EXPECT_EQ(Get16(image.data() + pe + 4), IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(Get16(image.data() + pe + 24), IMAGE_NT_OPTIONAL_HDR32_MAGIC);
#endif
    EXPECT_EQ(Get16(image.data() + pe + 24 + 68), IMAGE_SUBSYSTEM_WINDOWS_GUI);  // either layout
}

TEST(PayloadEntries, NamesAreGbkWithChineseNamesInTheListedFolders) {
    size_t longest = 0;
    std::vector<std::string> chineseIn;
    for (const Entry& e : Entries()) {
        SCOPED_TRACE(e.number);
        longest = std::max(longest, e.name.size());
        std::wstring wide = Wide(e.name);
        ASSERT_FALSE(wide.empty()) << "not valid code page 936";
        EXPECT_EQ(wide.find(L'\\'), std::wstring::npos) << "'/' is the only separator";
        bool chinese = false;
        // The range 0x4E00 to 0x9FFF is the CJK Unified Ideographs block.
        for (wchar_t c : wide) chinese = chinese || (c >= 0x4E00 && c <= 0x9FFF);
        if (chinese && !e.Folder()) chineseIn.push_back(Parent(e.name));
    }
    // Lengths are GBK bytes, not characters.
    EXPECT_LT(longest, 60u);
    for (const char* folder : {"Quorvane/", "Quorvane/Data/", "Quorvane/Data/Background/", "Quorvane/Icon/"})
        EXPECT_NE(std::find(chineseIn.begin(), chineseIn.end(), folder), chineseIn.end()) << folder;
}

TEST(PayloadInBuiltInstaller, SetupCarriesTheSameByteSet) {
#ifndef QV_SETUP_EXE
    GTEST_SKIP() << "Quorvane-Setup.exe is not part of this build";
#else
    HANDLE h = CreateFileA(QV_SETUP_EXE, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << QV_SETUP_EXE;
    // Only the low 32 bits of the size are used.
    std::vector<uint8_t> exe(GetFileSize(h, nullptr));
    DWORD read = 0;
    ReadFile(h, exe.data(), static_cast<DWORD>(exe.size()), &read, nullptr);
    CloseHandle(h);
    ASSERT_EQ(read, exe.size());

    // The byte set's header, then "PK\3\4": found exactly once, followed by the very archive.
    const uint8_t header[12] = {1, 0, 0, 0, 0x95, 0x6A, 0xFD, 0x00, 'P', 'K', 3, 4};
    // Ties the pattern's length bytes to kArchiveSize, so the two cannot drift apart.
    ASSERT_EQ(Get32(header + 4), kArchiveSize);
    std::vector<size_t> found;
    // Every byte offset is tried; the first-byte test skips most memcmp calls.
    for (size_t at = 0; at + sizeof(header) <= exe.size(); at++)
        if (exe[at] == 1 && std::memcmp(&exe[at], header, sizeof(header)) == 0) found.push_back(at);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_LE(found[0] + 8 + kArchiveSize, exe.size());
    // The archive follows the 8-byte header and must match the test program's own copy byte for
    // byte.
    EXPECT_EQ(std::memcmp(&exe[found[0] + 8], ArchiveBytes(), kArchiveSize), 0);
#endif
}

}  // namespace

// ZipExtract against archives the tests build: the progress values, every failure with its
// result, its events and what it leaves on disk, attributes, times and destinations.
#include <gtest/gtest.h>

#include <functional>

#include "zip_extract.h"
#include "zip_test_support.h"

using namespace zip_test;

namespace {

// Any window and control numbers will do here, but every recorded event must carry these two back
// unchanged.
constexpr int kWindow = 7;
constexpr int kControl = 33;

// Top/, Top/a.txt, Top/Sub/, Top/Sub/b.txt, Top/c.txt: events 0, 20, 40, 60, 80, final 100.
std::vector<Entry> FiveEntries() {
    return {Folder("Top/"), File("Top/a.txt", "alpha alpha alpha"), Folder("Top/Sub/"),
            File("Top/Sub/b.txt", std::string(70000, 'b')), File("Top/c.txt", "gamma", 0)};
}

int32_t Extract(const std::string& archive, const std::string& destination) {
    return zip::ZipExtract(kWindow, kControl, archive.c_str(), destination.c_str());
}

class ZipExtractTest : public testing::Test {
protected:
    // Each test starts with an empty event record and with paths under the folder Scratch() gives.
    // The destination "out" is not created here, so tests that need it to exist make it
    // themselves.
    void SetUp() override {
        ResetEvents();
        dir = Scratch();
        archive = dir + "a.zip";
        dest = dir + "out";
    }
    void TearDown() override { ResetEvents(); }

    std::string dir, archive, dest;
};

// One folder entry plus n - 1 files makes n entries in all, so Numbered(68) yields 68 entry events
// plus the final one.
std::vector<Entry> Numbered(int n) {
    std::vector<Entry> entries{Folder("T/")};
    for (int k = 1; k < n; k++) entries.push_back(File("T/f" + std::to_string(k) + ".txt", "x", 0));
    return entries;
}

// ---------------------------------------------------------------------------------------------
// Progress values: i / n * 100 in double precision, truncated.

TEST_F(ZipExtractTest, SixtyEightEntriesGiveTheShippedSequence) {
    // There are 69 values: i / 68 * 100 for i = 0..67, then the final 100. For example, 3 / 68 *
    // 100 = 4.41 gives 4, and 67 / 68 * 100 = 98.5 gives 98.
    const std::vector<int32_t> expected = {
        0,  1,  2,  4,  5,  7,  8,  10, 11, 13, 14, 16, 17, 19, 20, 22, 23, 25, 26, 27,
        29, 30, 32, 33, 35, 36, 38, 39, 41, 42, 44, 45, 47, 48, 50, 51, 52, 54, 55, 57,
        58, 60, 61, 63, 64, 66, 67, 69, 70, 72, 73, 75, 76, 77, 79, 80, 82, 83, 85, 86,
        88, 89, 91, 92, 94, 95, 97, 98, 100};
    WriteArchive(archive, Numbered(68));
    EXPECT_EQ(Extract(archive, dest), 1);
    EXPECT_EQ(EventValues(), expected);
    // Every event, the final one included, goes to the window and control given to ZipExtract and
    // carries the progress event number.
    for (const Event& e : Events()) {
        EXPECT_EQ(e.window, kWindow);
        EXPECT_EQ(e.control, kControl);
        EXPECT_EQ(e.event, zip::kProgressEvent);
    }
}

TEST_F(ZipExtractTest, DoublePrecisionValuesWhereIntegerArithmeticDiffers) {
    struct Row { int n; int index; int32_t value; };
    // In doubles, 29 / 100 * 100 comes out just under 29 and truncates to 28, where integer 29 *
    // 100 / 100 gives 29. Likewise, 29 / 50 * 100 gives 57 rather than 58.
    const Row rows[] = {{100, 29, 28}, {100, 57, 56}, {100, 58, 57}, {100, 99, 99}, {50, 29, 57}};
    for (int n : {100, 50}) {
        ResetEvents();
        std::string path = dir + std::to_string(n) + ".zip";
        std::string out = dir + "out" + std::to_string(n);
        WriteArchive(path, Numbered(n));
        ASSERT_EQ(Extract(path, out), 1);
        std::vector<int32_t> values = EventValues();
        // There are n entry events plus one final event, and the count of 100s shows that the
        // value 100 comes only at the end, never from an entry.
        ASSERT_EQ(values.size(), size_t(n) + 1);
        EXPECT_EQ(values.back(), 100);
        EXPECT_EQ(std::count(values.begin(), values.end(), 100), 1);
        for (const Row& row : rows)
            if (row.n == n) {
                EXPECT_EQ(values[row.index], row.value) << "n " << n << " index " << row.index;
            }
    }
}

TEST_F(ZipExtractTest, EachEntryIsOnDiskWhenItsEventComes) {
    WriteArchive(archive, FiveEntries());
    const std::vector<std::string> paths = {"Top", "Top\\a.txt", "Top\\Sub", "Top\\Sub\\b.txt", "Top\\c.txt"};
    size_t seen = 0;
    // Runs on each event. Event k must find entry k already on disk and entry k + 1 not yet there,
    // and the outcome read mid-run must still report result 1.
    SetHandler([&](int32_t) {
        if (seen < paths.size()) {
            EXPECT_TRUE(Exists(dest + "\\" + paths[seen])) << paths[seen];
            if (seen + 1 < paths.size()) {
                EXPECT_FALSE(Exists(dest + "\\" + paths[seen + 1]));
            }
            EXPECT_EQ(zip::CurrentOutcome().result, 1);
        }
        seen++;
        return runtime::EventResult{};
    });
    EXPECT_EQ(Extract(archive, dest), 1);
    // Five entry events plus the final one.
    EXPECT_EQ(seen, 6u);
    EXPECT_EQ(ReadBytes(dest + "\\Top\\Sub\\b.txt"), std::string(70000, 'b'));
    EXPECT_EQ(ReadBytes(dest + "\\Top\\c.txt"), "gamma");
    // A file extracted without failure ends up with normal attributes.
    EXPECT_EQ(Attributes(dest + "\\Top\\a.txt"), DWORD(FILE_ATTRIBUTE_NORMAL));
}

TEST_F(ZipExtractTest, TrueOrNoResultGoesOnAndFalseStopsAfterTheEntry) {
    struct Row { const char* label; runtime::EventResult answer; int32_t result; std::vector<int32_t> events; };
    // The answer {true, 0}, a present result that is false, is given at value 20, right after
    // entry 1. It stops the run: no later entry and no final event follow, yet the result is still
    // 1.
    const Row rows[] = {
        {"no result", {}, 1, {0, 20, 40, 60, 80, 100}},
        {"true", {true, 1}, 1, {0, 20, 40, 60, 80, 100}},
        {"false after entry 1", {true, 0}, 1, {0, 20}},
    };
    WriteArchive(archive, FiveEntries());
    int k = 0;
    for (const Row& row : rows) {
        ResetEvents();
        // Each row extracts into its own folder, so files from an earlier row cannot satisfy a
        // later row's checks.
        std::string out = dest + std::to_string(k++);
        SetHandler([&](int32_t value) { return value == 20 ? row.answer : runtime::EventResult{}; });
        EXPECT_EQ(Extract(archive, out), row.result) << row.label;
        EXPECT_EQ(EventValues(), row.events) << row.label;
        // A stopped run is recognised by its missing final 100.
        bool stopped = row.events.back() != 100;
        EXPECT_TRUE(Exists(out + "\\Top\\a.txt")) << row.label;
        EXPECT_EQ(Exists(out + "\\Top\\Sub"), !stopped) << row.label;
    }
}

// ---------------------------------------------------------------------------------------------
// Every failure: its result, its events, what is on disk.

struct FailureRow {
    const char* label;
    // Builds the case in the test's folder; may change the archive or destination paths.
    std::function<void(ZipExtractTest&, std::string& archive, std::string& dest)> setup;
    int32_t result;
    std::vector<int32_t> events;
    zip::Failure failure;
    std::vector<const char*> present;  // below the destination
    std::vector<const char*> absent;
    // In the rows, a damaged archive still leaves the destination made, so the destination is
    // created before the contents are read. A missing archive, or a destination that cannot be
    // made, leaves none.
    bool destinationCreated;
};

class FailureTableTest : public ZipExtractTest, public testing::WithParamInterface<int> {};

// Offset of the k-th (0-based) occurrence of a 4-byte signature.
size_t FindSignature(const std::string& bytes, const char* signature, int k) {
    // Each later search starts 4 bytes past the previous hit. For k = 2 it returns the offset of
    // the third signature, or npos as soon as one is missing.
    size_t at = 0;
    for (int i = 0; i <= k; i++) {
        at = bytes.find(std::string(signature, 4), i == 0 ? 0 : at + 4);
        if (at == std::string::npos) return at;
    }
    return at;
}

// These are the local header and central record signatures, passed to FindSignature as 4-byte
// strings.
const char kLocal[] = "PK\x03\x04";
const char kCentral[] = "PK\x01\x02";

std::vector<FailureRow> FailureRows() {
    // five writes the normal five-entry archive. patch(where) returns a setup that writes that
    // archive, applies where to its bytes and writes them back.
    auto five = [](ZipExtractTest&, std::string& a, std::string&) { WriteArchive(a, FiveEntries()); };
    auto patch = [five](auto where) {
        return [five, where](ZipExtractTest& t, std::string& a, std::string& d) {
            five(t, a, d);
            std::string bytes = ReadBytes(a);
            where(bytes);
            WriteBytes(a, bytes);
        };
    };
    using Z = zip::Failure;
    // The last three rows show the rules for an unreadable record. A broken second central record
    // or local header still gives result 1: the entries are counted as 2 (events 0, 50), entry 0
    // and a.txt land, and the final 100 ends the run. A broken first record also gives 1, but with
    // only event 0 and nothing written.
    return {
        {"archive does not exist", [](ZipExtractTest&, std::string& a, std::string&) { a += ".missing"; },
         -1, {0}, Z::MissingArchive, {}, {}, false},
        {"destination level cannot be made",
         [five](ZipExtractTest& t, std::string& a, std::string& d) { five(t, a, d); d += "\\made\\bad<name\\x"; },
         0, {0}, Z::DestinationFolder, {}, {}, false},
        {"drive does not exist",
         [five](ZipExtractTest& t, std::string& a, std::string& d) { five(t, a, d); d = "Q:\\x"; },
         0, {0}, Z::DestinationFolder, {}, {}, false},
        {"archive shorter than 32 bytes",
         [](ZipExtractTest&, std::string& a, std::string&) { WriteBytes(a, std::string("PK\x03\x04", 4) + std::string(27, '\x01')); },
         0, {0}, Z::DamagedArchive, {}, {"Top"}, true},
        {"no local header signature", patch([](std::string& b) { b[3] = 0x05; }),
         0, {0}, Z::DamagedArchive, {}, {"Top"}, true},
        {"bytes 24..27 read 0", patch([](std::string& b) { b.replace(24, 4, std::string(4, '\0')); }),
         0, {0}, Z::DamagedArchive, {}, {"Top"}, true},
        {"bytes 24..27 read negative", patch([](std::string& b) { b.replace(24, 4, "\x01\x00\x00\x80"); }),
         0, {0}, Z::DamagedArchive, {}, {"Top"}, true},
        {"archive is a folder",
         [](ZipExtractTest&, std::string& a, std::string&) { CreateDirectoryA(a.c_str(), nullptr); },
         0, {0}, Z::DamagedArchive, {}, {"Top"}, true},
        {"central directory missing", patch([](std::string& b) { b.resize(b.size() - 22); }),
         0, {0}, Z::DamagedArchive, {}, {"Top"}, true},
        {"folder entry 2 blocked by a file",
         [five](ZipExtractTest& t, std::string& a, std::string& d) {
             // Top is made beforehand and a file named Sub is placed where folder entry 2 goes.
             // Entries 0 and 1 land (events 0 and 20), entry 2 fails, and only the final 100
             // follows.
             five(t, a, d);
             CreateDirectoryA(d.c_str(), nullptr);
             CreateDirectoryA((d + "\\Top").c_str(), nullptr);
             WriteBytes(d + "\\Top\\Sub", "in the way");
         },
         0, {0, 20, 100}, Z::EntryFolder, {"Top\\a.txt"}, {"Top\\Sub\\b.txt", "Top\\c.txt"}, true},
        {"file entry 1 blocked by a folder",
         [five](ZipExtractTest& t, std::string& a, std::string& d) {
             // A folder named a.txt occupies the path of file entry 1, so only Top lands (event 0)
             // before the failure.
             five(t, a, d);
             CreateDirectoryA(d.c_str(), nullptr);
             CreateDirectoryA((d + "\\Top").c_str(), nullptr);
             CreateDirectoryA((d + "\\Top\\a.txt").c_str(), nullptr);
         },
         0, {0, 100}, Z::EntryFile, {"Top"}, {"Top\\Sub", "Top\\c.txt"}, true},
        {"deflate data of entry 1 damaged",
         [](ZipExtractTest&, std::string& a, std::string&) {
             // The raw entry is eight 0xFF bytes with a declared size of 100, so its deflate data
             // cannot be read back. a.txt is still created, and c.txt is never reached.
             Entry bad = File("Top/a.txt", std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8));
             bad.raw = true; bad.rawSize = 100; bad.rawCrc = 0x12345678;
             WriteArchive(a, {Folder("Top/"), bad, File("Top/c.txt", "gamma")});
         },
         0, {0, 100}, Z::EntryData, {"Top\\a.txt"}, {"Top\\c.txt"}, true},
        {"CRC-32 of entry 1 wrong",
         [](ZipExtractTest&, std::string& a, std::string&) {
             // The stored 12 bytes of "twelve bytes" carry a wrong CRC, so the file is left on
             // disk and the entry fails.
             Entry bad = File("Top/a.txt", "twelve bytes", 0);
             bad.raw = true; bad.rawSize = 12; bad.rawCrc = 0xDEADBEEF;
             WriteArchive(a, {Folder("Top/"), bad, File("Top/c.txt", "gamma")});
         },
         0, {0, 100}, Z::EntryData, {"Top\\a.txt"}, {"Top\\c.txt"}, true},
        {"stored data shorter than its size",
         [](ZipExtractTest&, std::string& a, std::string&) {
             // The declared size of 9 is more than the 5 stored bytes of "short".
             Entry bad = File("Top/a.txt", "short", 0);
             bad.raw = true; bad.rawSize = 9; bad.rawCrc = 0;
             WriteArchive(a, {Folder("Top/"), bad, File("Top/c.txt", "gamma")});
         },
         0, {0, 100}, Z::EntryData, {"Top\\a.txt"}, {"Top\\c.txt"}, true},
        {"central record 2 unreadable", patch([](std::string& b) { b[FindSignature(b, kCentral, 2) + 1] = 'X'; }),
         1, {0, 50, 100}, Z::DamagedArchive, {"Top\\a.txt"}, {"Top\\Sub", "Top\\c.txt"}, true},
        {"local header 2 unreadable", patch([](std::string& b) { b[FindSignature(b, kLocal, 2) + 1] = 'X'; }),
         1, {0, 50, 100}, Z::DamagedArchive, {"Top\\a.txt"}, {"Top\\Sub", "Top\\c.txt"}, true},
        {"first central record unreadable", patch([](std::string& b) { b[FindSignature(b, kCentral, 0) + 1] = 'X'; }),
         1, {0}, Z::DamagedArchive, {}, {"Top"}, true},
    };
}

TEST_P(FailureTableTest, ResultEventsAndDisk) {
    // Each parameter is an index into a fresh FailureRows(). setup may redirect archive or dest,
    // so every check below uses the paths as they are after it ran.
    FailureRow row = FailureRows()[GetParam()];
    SCOPED_TRACE(row.label);
    row.setup(*this, archive, dest);
    int32_t result = Extract(archive, dest);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(EventValues(), row.events);
    zip::Outcome outcome = LastOutcome();
    // The outcome kept from the run must agree with the returned result.
    EXPECT_EQ(outcome.result, row.result);
    EXPECT_EQ(outcome.failure, row.failure);
    EXPECT_EQ(Exists(dest), row.destinationCreated);
    for (const char* p : row.present) EXPECT_TRUE(Exists(dest + "\\" + p)) << p;
    for (const char* p : row.absent) EXPECT_FALSE(Exists(dest + "\\" + p)) << p;
}

// Each row named from its label: the words run together, each begun with a capital letter,
// only ASCII letters and digits kept (an apostrophe does not end a word); a name an earlier row
// already has gets the row's index.
INSTANTIATE_TEST_SUITE_P(Rows, FailureTableTest, testing::Range(0, int(FailureRows().size())),
                         [](const testing::TestParamInfo<int>& info) {
                             // For example, "bytes 24..27 read 0" becomes "Bytes2427Read0" and
                             // "CRC-32 of entry 1 wrong" becomes "CRC32OfEntry1Wrong". Digits and
                             // capitals are kept as they are.
                             auto name = [](const std::string& label) {
                                 std::string out;
                                 bool wordStart = true;
                                 for (char c : label) {
                                     if (c == '\'') continue;
                                     bool lower = c >= 'a' && c <= 'z';
                                     if (!lower && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) {
                                         wordStart = true;
                                         continue;
                                     }
                                     out += wordStart && lower ? char(c - 'a' + 'A') : c;
                                     wordStart = false;
                                 }
                                 return out;
                             };
                             const std::vector<FailureRow> rows = FailureRows();
                             std::string own = name(rows[info.param].label);
                             // gtest needs a non-empty name.
                             if (own.empty()) own = "Row";
                             // Only earlier rows are compared, so the first holder keeps the plain
                             // name and a later duplicate becomes, for example, "Name_7".
                             for (int k = 0; k < info.param; k++)
                                 if (name(rows[k].label) == own) return own + "_" + std::to_string(info.param);
                             return own;
                         });

TEST_F(ZipExtractTest, NullArgumentsGiveMinusOneWithoutEvents) {
    WriteArchive(archive, FiveEntries());
    // A null path on either side returns -1 before any event or folder is made, unlike a missing
    // archive, which still sends event 0.
    EXPECT_EQ(zip::ZipExtract(kWindow, kControl, nullptr, dest.c_str()), -1);
    EXPECT_EQ(zip::ZipExtract(kWindow, kControl, archive.c_str(), nullptr), -1);
    EXPECT_TRUE(Events().empty());
    EXPECT_FALSE(Exists(dest));
}

TEST_F(ZipExtractTest, FailedEntryKeepsItsCreationAttributesAndNoTimes) {
    // The CRC-32 fails after every block is written: the file holds the data, but keeps the
    // attributes it was created with and the times of its writing.
    struct Row { uint32_t external; DWORD attributes; };
    // The rows fix the attribute rules. Read-only comes either when the upper 16 bits lack 0x0080
    // (0x20 alone, 0x01000000) or when the low byte has 0x01. 0x02 gives hidden and 0x04 gives
    // system.
    const Row rows[] = {
        // The archive attribute (bit 5) cannot be seen under Wine: see Attributes().
        {0x20, FILE_ATTRIBUTE_READONLY},  // the shipped archive's files
        {0x00800020, FILE_ATTRIBUTE_NORMAL},
        {0x00800001, FILE_ATTRIBUTE_READONLY},
        {0x01000000, FILE_ATTRIBUTE_READONLY},  // a Unix mode without owner-write
        {0x00800002, FILE_ATTRIBUTE_HIDDEN},
        {0x00800004, FILE_ATTRIBUTE_SYSTEM},
        {0x00800000, FILE_ATTRIBUTE_NORMAL},
    };
    int k = 0;
    for (const Row& row : rows) {
        ResetEvents();
        Entry bad = File("f.txt", "data", 0);
        bad.externalAttributes = row.external;
        // A CRC of 1 does not match "data", so the entry fails only after its bytes are written.
        bad.raw = true; bad.rawSize = 4; bad.rawCrc = 1;
        std::string path = dir + "attr" + std::to_string(k) + ".zip";
        std::string out = dir + "attr" + std::to_string(k++);
        WriteArchive(path, {bad});
        EXPECT_EQ(Extract(path, out), 0);
        std::string file = out + "\\f.txt";
        EXPECT_EQ(Attributes(file), row.attributes) << std::hex << row.external;
        EXPECT_EQ(ReadBytes(file), "data");
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data));
        // The write time must differ from the UtcFileTime value the time tests use as the entry
        // time.
        EXPECT_NE(Ticks(data.ftLastWriteTime), Ticks(UtcFileTime(2021, 6, 15, 12, 0, 0)));
    }
}

TEST_F(ZipExtractTest, FileHeldOpenFailsAtItsEntry) {
    WriteArchive(archive, FiveEntries());
    CreateDirectoryA(dest.c_str(), nullptr);
    CreateDirectoryA((dest + "\\Top").c_str(), nullptr);
    CreateDirectoryA((dest + "\\Top\\Sub").c_str(), nullptr);
    WriteBytes(dest + "\\Top\\Sub\\b.txt", "old");
    // Share mode 0 keeps every other open out, so b.txt cannot be replaced. Entries 0..2 land
    // (events 0, 20, 40), entry 3 fails, and c.txt is never reached.
    HANDLE held = CreateFileA((dest + "\\Top\\Sub\\b.txt").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Extract(archive, dest), 0);
    CloseHandle(held);
    EXPECT_EQ(EventValues(), (std::vector<int32_t>{0, 20, 40, 100}));
    zip::Outcome outcome = LastOutcome();
    EXPECT_EQ(outcome.failure, zip::Failure::EntryFile);
    // lastPath names the file whose entry failed.
    EXPECT_EQ(outcome.lastPath, dest + "\\Top\\Sub\\b.txt");
    EXPECT_EQ(ReadBytes(dest + "\\Top\\Sub\\b.txt"), "old");
    EXPECT_TRUE(Exists(dest + "\\Top\\a.txt"));
    EXPECT_FALSE(Exists(dest + "\\Top\\c.txt"));
}

TEST_F(ZipExtractTest, ArchiveIsSharedForReadingOnlyWhileExtracting) {
    WriteArchive(archive, FiveEntries());
    bool checked = false;
    SetHandler([&](int32_t value) {
        if (value == 0) {
            // A read open that shares only reading succeeds only if the extraction's own handle
            // has no write access. The write open below fails unless the extraction shares
            // writing.
            HANDLE r = CreateFileA(archive.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_NE(r, INVALID_HANDLE_VALUE) << "others may read the archive";
            if (r != INVALID_HANDLE_VALUE) CloseHandle(r);
            HANDLE w = CreateFileA(archive.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_EQ(w, INVALID_HANDLE_VALUE) << "nobody may change it";
            if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
            checked = true;
        }
        return runtime::EventResult{};
    });
    EXPECT_EQ(Extract(archive, dest), 1);
    EXPECT_TRUE(checked);
}

TEST_F(ZipExtractTest, ExistingReadOnlyHiddenOrSystemFileIsReplacedAndLeftNormal) {
    // Each kind, including all three at once, gets its own destination folder.
    const DWORD kinds[] = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
    WriteArchive(archive, FiveEntries());
    int k = 0;
    for (DWORD kind : kinds) {
        ResetEvents();
        std::string out = dest + std::to_string(k++);
        CreateDirectoryA(out.c_str(), nullptr);
        CreateDirectoryA((out + "\\Top").c_str(), nullptr);
        std::string file = out + "\\Top\\a.txt";
        // This is longer than the 17 bytes of "alpha alpha alpha", so the read-back also shows the
        // old file was cut to the new length.
        WriteBytes(file, "an older and much longer content that must not leave a tail");
        ASSERT_TRUE(SetFileAttributesA(file.c_str(), kind));
        ASSERT_EQ(Attributes(file), kind);
        EXPECT_EQ(Extract(archive, out), 1) << std::hex << kind;
        EXPECT_EQ(ReadBytes(file), "alpha alpha alpha");
        EXPECT_EQ(Attributes(file), DWORD(FILE_ATTRIBUTE_NORMAL));
    }
}

// Changed files are rewritten, and files in the destination that the archive does not hold are
// left alone.
TEST_F(ZipExtractTest, SecondExtractionRewritesAndKeepsOtherFiles) {
    WriteArchive(archive, FiveEntries());
    ASSERT_EQ(Extract(archive, dest), 1);
    WriteBytes(dest + "\\Top\\a.txt", "changed");
    WriteBytes(dest + "\\Top\\mine.txt", "kept");
    ResetEvents();
    EXPECT_EQ(Extract(archive, dest), 1);
    EXPECT_EQ(ReadBytes(dest + "\\Top\\a.txt"), "alpha alpha alpha");
    EXPECT_EQ(ReadBytes(dest + "\\Top\\mine.txt"), "kept");
}

// ---------------------------------------------------------------------------------------------
// Times: the DOS date and time as UTC, replaced by the times of a "UT" block.

std::string Le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }
// Little-endian with the low half first: Le32(0x01020304) gives the bytes 04 03 02 01.
std::string Le32(uint32_t v) { return Le16(uint16_t(v)) + Le16(uint16_t(v >> 16)); }
// An extra-field block is a 2-byte tag, a 2-byte little-endian data size, then the data. For
// example, Block("UT", "\x01" + Le32(kWrite)) is 4 + 5 = 9 bytes.
std::string Block(const char tag[2], const std::string& data) {
    return std::string(tag, 2) + Le16(uint16_t(data.size())) + data;
}

TEST_F(ZipExtractTest, DosTimeIsTakenAsUtcWhateverTheTimeZone) {
    // The test program runs with TZ=Asia/Shanghai (UTC+8): a conversion would move the time.
    TIME_ZONE_INFORMATION zone;
    GetTimeZoneInformation(&zone);
    // Bias is UTC minus local time in minutes, so -480 means UTC+8.
    EXPECT_EQ(zone.Bias, -480) << "the time zone of this run is not UTC+8";

    Entry e = File("noon.txt", "x");
    e.dosDateTime = DosDateTime(2021, 6, 15, 12, 0, 0);
    WriteArchive(archive, {e});
    ASSERT_EQ(Extract(archive, dest), 1);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA((dest + "\\noon.txt").c_str(), GetFileExInfoStandard, &data));
    uint64_t noon = Ticks(UtcFileTime(2021, 6, 15, 12, 0, 0));
    // Creation time is checked only where KeepsCreationTime(dir) holds.
    if (KeepsCreationTime(dir)) {
        EXPECT_EQ(Ticks(data.ftCreationTime), noon);
    }
    EXPECT_EQ(Ticks(data.ftLastAccessTime), noon);
    EXPECT_EQ(Ticks(data.ftLastWriteTime), noon);
    FILETIME local;
    SYSTEMTIME shown;
    FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &shown);
    // Noon UTC reads as 20:00 local in UTC+8, which shows the stored value was not shifted by the
    // time zone.
    EXPECT_EQ(shown.wHour, 20);
}

TEST_F(ZipExtractTest, ExtendedTimestampReplacesTheTimesItCarries) {
    const uint32_t kWrite = 1000000000, kAccess = 1100000000, kCreate = 1200000000;
    // Converts Unix seconds to FILETIME ticks: 10,000,000 ticks per second plus
    // 116444736000000000, the ticks from 1601 to 1970. For example, 1000000000 s becomes
    // 126444736000000000.
    auto unix = [](uint32_t s) { return uint64_t(s) * 10000000 + 116444736000000000ULL; };
    const uint64_t dos = Ticks(UtcFileTime(2021, 6, 15, 12, 0, 0));
    struct Row { const char* label; std::string extra; uint64_t creation, access, write; };
    // The flag bits are 0x01 for write, 0x02 for access and 0x04 for creation, and the times for
    // the set bits follow in that order. Times not carried keep the DOS value. uint32_t(-86400) is
    // read as signed, which is one day (864000000000 ticks) before 1970. An empty "UT" block makes
    // an extra field of only its 4-byte header.
    const Row rows[] = {
        {"all three", Block("UT", "\x07" + Le32(kWrite) + Le32(kAccess) + Le32(kCreate)),
         unix(kCreate), unix(kAccess), unix(kWrite)},
        {"modification only", Block("UT", "\x01" + Le32(kWrite)), dos, dos, unix(kWrite)},
        {"access and creation", Block("UT", "\x06" + Le32(kAccess) + Le32(kCreate)),
         unix(kCreate), unix(kAccess), dos},
        {"after another block", Block("xy", "12345") + Block("UT", "\x01" + Le32(kWrite)),
         dos, dos, unix(kWrite)},
        {"first UT block wins", Block("UT", "\x01" + Le32(kWrite)) + Block("UT", "\x01" + Le32(kCreate)),
         dos, dos, unix(kWrite)},
        {"flags announce more than the block holds", Block("UT", "\x07" + Le32(kWrite)),
         dos, dos, unix(kWrite)},
        {"a field of 4 bytes is not walked", Block("UT", ""), dos, dos, dos},
        {"no UT block", Block("xy", "1234567"), dos, dos, dos},
        {"before 1970", Block("UT", "\x01" + Le32(uint32_t(-86400))), dos, dos,
         116444736000000000ULL - 864000000000ULL},
    };
    const bool keepsCreation = KeepsCreationTime(dir);
    int k = 0;
    for (const Row& row : rows) {
        ResetEvents();
        Entry e = File("t.txt", "times");
        // The block goes into the local header's extra field.
        e.localExtra = row.extra;
        std::string path = dir + "ut" + std::to_string(k) + ".zip";
        std::string out = dir + "ut" + std::to_string(k++);
        WriteArchive(path, {e});
        ASSERT_EQ(Extract(path, out), 1) << row.label;
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExA((out + "\\t.txt").c_str(), GetFileExInfoStandard, &data));
        if (keepsCreation) {
            EXPECT_EQ(Ticks(data.ftCreationTime), row.creation) << row.label;
        }
        EXPECT_EQ(Ticks(data.ftLastAccessTime), row.access) << row.label;
        EXPECT_EQ(Ticks(data.ftLastWriteTime), row.write) << row.label;
    }
}

// ---------------------------------------------------------------------------------------------
// Destinations.

TEST_F(ZipExtractTest, EmptyDestinationIsTheRootOfTheCurrentDrive) {
    // Uses a distinctive top-level name, so the tree can be removed from drive D before and after
    // the test.
    WriteArchive(archive, {Folder("ZipEmptyDestTop/"), File("ZipEmptyDestTop/x.txt", "root")});
    RemoveTree("D:\\ZipEmptyDestTop");
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    // With the scratch folder as the current folder, "" means the root of its drive. So lastPath
    // starts with "\", and the read-back under D: takes the scratch folder to be on drive D.
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
    int32_t result = Extract(archive, "");
    std::string last = LastOutcome().lastPath;
    SetCurrentDirectoryA(before);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(last, "\\ZipEmptyDestTop\\x.txt");
    EXPECT_EQ(ReadBytes("D:\\ZipEmptyDestTop\\x.txt"), "root");
    RemoveTree("D:\\ZipEmptyDestTop");
}

TEST_F(ZipExtractTest, RelativeDestinationIsInsideTheCurrentFolder) {
    WriteArchive(archive, FiveEntries());
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
    int32_t result = Extract(archive, "rel\\deeper");
    SetCurrentDirectoryA(before);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ReadBytes(dir + "rel\\deeper\\Top\\Sub\\b.txt"), std::string(70000, 'b'));
    // The listing shows only the archive and rel, so nothing else was made in the current folder.
    EXPECT_EQ(List(dir), (std::vector<std::string>{"a.zip", "rel"}));
}

TEST_F(ZipExtractTest, RelativeDestinationMakesFoldersForFilesWithoutFolderEntries) {
    WriteArchive(archive, {File("A/B/deep.txt", "deep")});
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
    // The relative "rel" gets A and B made on the way to deep.txt, which has no folder entries of
    // its own.
    int32_t relative = Extract(archive, "rel");
    SetCurrentDirectoryA(before);
    EXPECT_EQ(relative, 1);
    EXPECT_EQ(ReadBytes(dir + "rel\\A\\B\\deep.txt"), "deep");
    // An absolute destination relies on folder entries for the folders inside it.
    ResetEvents();
    EXPECT_EQ(Extract(archive, dest), 0);
    EXPECT_EQ(LastOutcome().failure, zip::Failure::EntryFile);
}

// A relative destination that climbs out of the current folder ("../" or "..\\") gets no folders
// made on a file's way: it too relies on folder entries.
TEST_F(ZipExtractTest, RelativeDestinationThatClimbsMakesNoFoldersForFiles) {
    WriteArchive(archive, {File("A/B/deep.txt", "deep")});
    CreateDirectoryA((dir + "cwd").c_str(), nullptr);
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    // Both separators are tried. The destination "up", beside cwd, is still made, but A is not.
    for (const char* destination : {"../up", "..\\up"}) {
        ResetEvents();
        ASSERT_TRUE(SetCurrentDirectoryA((dir + "cwd").c_str()));
        int32_t result = Extract(archive, destination);
        SetCurrentDirectoryA(before);
        EXPECT_EQ(result, 0) << destination;
        EXPECT_EQ(LastOutcome().failure, zip::Failure::EntryFile) << destination;
        EXPECT_TRUE(IsFolder(dir + "up")) << destination;
        EXPECT_FALSE(Exists(dir + "up\\A")) << destination;
    }
}

TEST_F(ZipExtractTest, TrailingBackslashIsTestedByCharacters) {
    // "乗" is 0x81 0x5C in code page 936: its second byte is no "\".
    struct Row { std::string destination; std::string lastPath; std::string folder; };
    // The first row ends in a real backslash, which is not doubled in lastPath. The other rows end
    // in or pass through 乗, whose trail byte must not be taken for a separator.
    const Row rows[] = {
        {dest + "\\", dest + "\\Top\\c.txt", dest},
        {dest + "\\目录乗", dest + "\\目录乗\\Top\\c.txt", dest + "\\目录乗"},
        {dest + "\\目录乗\\", dest + "\\目录乗\\Top\\c.txt", dest + "\\目录乗"},
    };
    WriteArchive(archive, FiveEntries());
    for (const Row& row : rows) {
        ResetEvents();
        EXPECT_EQ(Extract(archive, row.destination), 1) << row.destination;
        EXPECT_EQ(LastOutcome().lastPath, row.lastPath);
        EXPECT_EQ(ReadBytes(row.folder + "\\Top\\c.txt"), "gamma");
    }
    // Only the folders named: no level cut at the trail byte.
    EXPECT_EQ(List(dest), (std::vector<std::string>{"Top", "目录乗"}));
}

// Typed with "/" or given with the long-path prefix, a destination with missing levels is made
// level by level all the same. (A network folder goes the same way past its server and share;
// Wine maps no share, so the path table of the ZipPaths tests stands for it.)
TEST_F(ZipExtractTest, DestinationsWithSlashesOrTheLongPathPrefixGetTheirMissingLevels) {
    // Every backslash of the scratch path becomes "/".
    std::string slashed = dir;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    struct Row { const char* what; std::string destination; std::string folder; };
    const Row rows[] = {
        {"slashes", slashed + "a/b", dir + "a\\b"},
        {"slashes with one at the end", slashed + "c/d/", dir + "c\\d"},
        {"backslashes and slashes mixed", dir + "e/f\\g", dir + "e\\f\\g"},
        {"the long-path prefix", "\\\\?\\" + dir + "h\\i", dir + "h\\i"},
    };
    WriteArchive(archive, FiveEntries());
    for (const Row& row : rows) {
        ResetEvents();
        EXPECT_EQ(Extract(archive, row.destination), 1) << row.what;
        EXPECT_EQ(LastOutcome().failure, zip::Failure::None) << row.what;
        EXPECT_EQ(ReadBytes(row.folder + "\\Top\\c.txt"), "gamma") << row.what;
    }
}

TEST_F(ZipExtractTest, GbkEntryNamesLandAsTheyAre) {
    // The names are stored in the archive as code-page-936 bytes and must be used as paths
    // unchanged, including the 乗 trail byte.
    WriteArchive(archive, {Folder("产品/"), Folder("产品/数据乗/"), File("产品/数据乗/说明.txt", "gbk")});
    EXPECT_EQ(Extract(archive, dest), 1);
    EXPECT_EQ(ReadBytes(dest + "\\产品\\数据乗\\说明.txt"), "gbk");
}

TEST_F(ZipExtractTest, DestinationNamingAFileFailsAtTheFirstEntry) {
    WriteArchive(archive, FiveEntries());
    // A file sits at the destination path, so the first entry, Top, cannot be made. Only the final
    // 100 comes, and the file keeps its bytes.
    WriteBytes(dest, "a file");
    EXPECT_EQ(Extract(archive, dest), 0);
    EXPECT_EQ(EventValues(), (std::vector<int32_t>{100}));
    EXPECT_EQ(LastOutcome().failure, zip::Failure::EntryFolder);
    EXPECT_EQ(ReadBytes(dest), "a file");
}

// ---------------------------------------------------------------------------------------------
// Names that lead out of the destination fail their entry; nothing is written outside it.

TEST_F(ZipExtractTest, NamesLeadingOutOfTheDestinationFailTheirEntry) {
    // The names cover parent steps with either separator, rooted and drive-relative names, a
    // stream name, dot-only steps, and device names such as CON, NUL and COM1.
    const char* names[] = {
        "Top/../../evil.txt", "Top/..\\..\\evil.txt", "../evil.txt", "..", "Top/../",
        "/evil.txt", "\\evil.txt", "C:evil.txt", "Top/a:stream", "Top/. ./evil.txt",
        "Top/.../evil.txt", "Top/CON", "Top/nul.txt", "Top/com1", "..\\",
    };
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    int k = 0;
    for (const char* name : names) {
        ResetEvents();
        // Each name gets its own sandbox, with its archive beside it and the destination two
        // levels below it.
        std::string sandbox = dir + "s" + std::to_string(k++);
        std::string out = sandbox + "\\in\\out";
        std::string path = sandbox + ".zip";
        WriteArchive(path, {Folder("Top/"), File(name, "evil"), File("Top/after.txt", "after")});
        // Relative, so an escape would land in the sandbox rather than somewhere shared.
        CreateDirectoryA(sandbox.c_str(), nullptr);
        ASSERT_TRUE(SetCurrentDirectoryA(sandbox.c_str()));
        int32_t result = Extract(path, "in\\out");
        SetCurrentDirectoryA(before);
        EXPECT_EQ(result, 0) << name;
        // Top lands (event 0), the named entry fails, and the final 100 ends the run without
        // after.txt being written.
        EXPECT_EQ(EventValues(), (std::vector<int32_t>{0, 100})) << name;
        EXPECT_EQ(LastOutcome().failure, zip::Failure::UnsafeName) << name;
        // These listings show nothing was written in the sandbox, in "in", or in out beside Top,
        // and that Top is empty.
        EXPECT_EQ(List(sandbox), (std::vector<std::string>{"in"})) << name;
        EXPECT_EQ(List(sandbox + "\\in"), (std::vector<std::string>{"out"})) << name;
        EXPECT_EQ(List(out), (std::vector<std::string>{"Top"})) << name;
        EXPECT_TRUE(List(out + "\\Top").empty()) << name;
    }
}

TEST_F(ZipExtractTest, DotsInsideNamesAreFine) {
    // Dots inside or at the start of a name are not parent steps and extract normally.
    WriteArchive(archive, {Folder("Top/"), File("Top/a..b.txt", "1"), File("Top/..x", "2"),
                           File("Top/.hidden", "3")});
    EXPECT_EQ(Extract(archive, dest), 1);
    EXPECT_EQ(ReadBytes(dest + "\\Top\\a..b.txt"), "1");
    EXPECT_EQ(ReadBytes(dest + "\\Top\\..x"), "2");
    EXPECT_EQ(ReadBytes(dest + "\\Top\\.hidden"), "3");
}

// ---------------------------------------------------------------------------------------------
// Other data than stored or deflated fails its entry rather than landing as unreadable bytes.

TEST_F(ZipExtractTest, UnsupportedDataFailsItsEntry) {
    struct Row { const char* label; int patchAt; std::string bytes; };
    // Offsets into the local header (L) and central record (C) of the one file entry.
    WriteArchive(archive, {File("f.txt", "plain", 0)});
    std::string bytes = ReadBytes(archive);
    // These offsets follow the ZIP layout: the local header has its flags at +6 and its method at
    // +8, and the central record has its flags at +8 and its method at +10. 12 and 14 are the
    // bzip2 and LZMA method numbers, and flag bit 0 marks encryption.
    size_t local = FindSignature(bytes, kLocal, 0), central = FindSignature(bytes, kCentral, 0);
    struct Patch { const char* label; std::vector<std::pair<size_t, std::string>> at; };
    const Patch patches[] = {
        {"bzip2 method", {{local + 8, Le16(12)}, {central + 10, Le16(12)}}},
        {"LZMA method", {{local + 8, Le16(14)}, {central + 10, Le16(14)}}},
        {"LZMA method in the central record only", {{central + 10, Le16(14)}}},
        {"encrypted", {{local + 6, Le16(1)}, {central + 8, Le16(1)}}},
    };
    int k = 0;
    for (const Patch& p : patches) {
        ResetEvents();
        std::string b = bytes;
        // Each patch overwrites bytes in place, so the archive keeps its length.
        for (const auto& [at, with] : p.at) b.replace(at, with.size(), with);
        std::string path = dir + "u" + std::to_string(k) + ".zip";
        WriteBytes(path, b);
        std::string out = dir + "u" + std::to_string(k++);
        EXPECT_EQ(Extract(path, out), 0) << p.label;
        // The only entry fails, so only the final event comes and no file is made. The
        // central-only row shows that the central record's method alone is enough to refuse the
        // entry.
        EXPECT_EQ(EventValues(), (std::vector<int32_t>{100})) << p.label;
        EXPECT_EQ(LastOutcome().failure, zip::Failure::EntryData) << p.label;
        EXPECT_FALSE(Exists(out + "\\f.txt")) << p.label;
    }
}

// ---------------------------------------------------------------------------------------------
// One extraction at a time.

TEST_F(ZipExtractTest, ExtractionFromItsOwnHandlerIsRefused) {
    WriteArchive(archive, FiveEntries());
    int32_t nested = 99;
    SetHandler([&](int32_t value) {
        // A nested call on the same thread returns -1 at once. The outer run goes on with all its
        // events, and dest2 is never made.
        if (value == 0) nested = zip::ZipExtract(kWindow, kControl, archive.c_str(), (dest + "2").c_str());
        return runtime::EventResult{};
    });
    EXPECT_EQ(Extract(archive, dest), 1);
    EXPECT_EQ(nested, -1);
    EXPECT_EQ(EventValues(), (std::vector<int32_t>{0, 20, 40, 60, 80, 100}));
    EXPECT_FALSE(Exists(dest + "2"));
}

// The final event comes after the extraction has let go of everything: its handler (which
// on the install page pauses 2.5 s or shows the error box) can change the archive, and a new
// extraction is not refused as one still running. The handler's outcome stays its own
// extraction's after the second one, and none is left once the first has returned.
TEST_F(ZipExtractTest, TheFinalEventComesAfterTheArchiveIsClosedAndTheExtractionOver) {
    struct Row {
        const char* what;
        std::function<void(const std::string& dest)> prepare;
        int32_t result;
        zip::Failure failure;
    };
    const Row rows[] = {
        {"a complete extraction", [](const std::string&) {}, 1, zip::Failure::None},
        {"an extraction that failed at an entry",
         [](const std::string& d) {
             CreateDirectoryA(d.c_str(), nullptr);
             WriteBytes(d + "\\Top", "a file where the folder goes");
         },
         0, zip::Failure::EntryFolder},
    };
    WriteArchive(archive, FiveEntries());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ResetEvents();
        // The row's index, 0 or 1, gives each row a separate destination.
        const std::string out = dest + std::to_string(&row - rows);
        row.prepare(out);
        bool finalSeen = false, writable = false;
        int32_t second = 99;
        zip::Outcome afterSecond;
        SetHandler([&](int32_t value) {
            // The second extraction sends its events, including its own 100, through this same
            // handler. finalSeen keeps the checks to the first run's final event.
            if (value != 100 || finalSeen) return runtime::EventResult{};
            finalSeen = true;
            // An exclusive write open succeeds only if no handle to the archive is still open.
            HANDLE h = CreateFileA(archive.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            writable = h != INVALID_HANDLE_VALUE;
            if (writable) CloseHandle(h);
            second = zip::ZipExtract(kWindow, kControl, archive.c_str(), (out + "-second").c_str());
            // This is read after the nested run returns, so it must still be the outer run's
            // outcome.
            afterSecond = zip::CurrentOutcome();
            return runtime::EventResult{};
        });
        EXPECT_EQ(Extract(archive, out), row.result);
        ASSERT_TRUE(finalSeen);
        EXPECT_EQ(afterSecond.result, row.result) << "the handler lost its own extraction's outcome";
        EXPECT_EQ(afterSecond.failure, row.failure);
        // Once the outer call has returned, the outcome is back to its resting values: result 1,
        // no failure and an empty path.
        EXPECT_EQ(zip::CurrentOutcome().result, 1) << "an outcome outlived its extraction";
        EXPECT_EQ(zip::CurrentOutcome().failure, zip::Failure::None);
        EXPECT_EQ(zip::CurrentOutcome().lastPath, "");
        EXPECT_TRUE(writable) << "the archive was still open during the final event";
        EXPECT_EQ(second, 1) << "a second extraction during the final event was refused";
        EXPECT_EQ(ReadBytes(out + "-second\\Top\\c.txt"), "gamma");
    }
}

// Handed to the thread: its inputs, its result (99 until set), and an event signalled when its
// call returns.
struct SecondExtraction {
    std::string archive, dest;
    int32_t result = 99;
    HANDLE done = nullptr;
};

DWORD WINAPI RunSecondExtraction(void* p) {
    auto* s = static_cast<SecondExtraction*>(p);
    s->result = zip::ZipExtract(kWindow, kControl, s->archive.c_str(), s->dest.c_str());
    SetEvent(s->done);
    return 0;
}

TEST_F(ZipExtractTest, ExtractionFromAnotherThreadWaitsForTheRunningOne) {
    WriteArchive(archive, FiveEntries());
    SecondExtraction second;
    second.archive = archive;
    second.dest = dest + "2";
    // A manual-reset event that starts unsignalled.
    second.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = nullptr;
    bool finishedEarly = true;
    SetHandler([&](int32_t value) {
        // The thread is started only at the first run's first event. The !thread check stops the
        // second run's own events from starting more threads.
        if (value == 0 && !thread) {
            thread = CreateThread(nullptr, 0, RunSecondExtraction, &second, 0, nullptr);
            // While the first run holds this handler for 300 ms, a waiting second call cannot
            // signal done, so finishedEarly becomes false.
            finishedEarly = WaitForSingleObject(second.done, 300) == WAIT_OBJECT_0;
        }
        return runtime::EventResult{};
    });
    EXPECT_EQ(Extract(archive, dest), 1);
    ASSERT_NE(thread, nullptr);
    // Waits for the second run to finish before its result is read and the handles are closed.
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CloseHandle(second.done);
    EXPECT_FALSE(finishedEarly) << "the second extraction overlapped the first";
    EXPECT_EQ(second.result, 1);
    EXPECT_TRUE(Exists(second.dest + "\\Top\\c.txt"));
}

}  // namespace

#ifdef QV_PAYLOAD_ZIP
// ---------------------------------------------------------------------------------------------
// The payload archive the build embeds: the shipped sequence, and a tree equal to the archive.

#include "unzip.h"
#include "zlib.h"

namespace {

// Counts recursively below folder, without counting folder itself.
void CountTree(const std::string& folder, int& folders, int& files) {
    for (const std::string& name : List(folder)) {
        std::string path = folder + "\\" + name;
        if (IsFolder(path)) {
            folders++;
            CountTree(path, folders, files);
        } else {
            files++;
        }
    }
}

TEST_F(ZipExtractTest, PayloadLandsWhole) {
    // QV_PAYLOAD_ZIP is a path, prefixed here with drive Z:.
    const std::string payload = std::string("Z:") + QV_PAYLOAD_ZIP;
    ASSERT_TRUE(Exists(payload)) << payload;
    std::string out = dir + "Program Files";
    ASSERT_EQ(Extract(payload, out), 1);
    std::vector<int32_t> values = EventValues();
    // There are 69 values, as in the 68-entry sequence above. As in that list, the milestones 20,
    // 60, 80 and 100 occur once each and 40 never occurs.
    ASSERT_EQ(values.size(), 69u);
    for (int32_t milestone : {20, 60, 80, 100})
        EXPECT_EQ(std::count(values.begin(), values.end(), milestone), 1) << milestone;
    EXPECT_EQ(std::count(values.begin(), values.end(), 40), 0);

    int folders = 0, files = 0;
    CountTree(out + "\\Quorvane", folders, files);
    // 8 folders and 59 files lie below Quorvane, and the destination holds nothing else.
    EXPECT_EQ(folders, 8);
    EXPECT_EQ(files, 59);
    EXPECT_EQ(List(out), (std::vector<std::string>{"Quorvane"}));

    // Every file against the archive's own record, read here without the component.
    unzFile z = unzOpen64(payload.c_str());
    ASSERT_NE(z, nullptr);
    for (int err = unzGoToFirstFile(z); err == UNZ_OK; err = unzGoToNextFile(z)) {
        unz_file_info64 info;
        char name[512];
        ASSERT_EQ(unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
        std::string path = out + "\\" + name;
        for (char& c : path)
            if (c == '/') c = '\\';
        // 0x10 in the external attributes is the DOS folder bit. Folder entries are only checked
        // to exist as folders.
        if (info.external_fa & 0x10) {
            EXPECT_TRUE(IsFolder(path)) << path;
            continue;
        }
        std::string bytes = ReadBytes(path);
        EXPECT_EQ(bytes.size(), info.uncompressed_size) << path;
        // The size and zlib CRC-32 of each file as read back must match the central record, and
        // every file must end up with normal attributes.
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())), info.crc) << path;
        EXPECT_EQ(Attributes(path), DWORD(FILE_ATTRIBUTE_NORMAL)) << path;
    }
    unzClose(z);
}

}  // namespace
#endif

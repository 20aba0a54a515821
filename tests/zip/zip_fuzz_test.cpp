// 200 randomly damaged copies of the payload archive (fixed seed), each extracted into a fresh
// folder: no crash, no hang, nothing outside the destination, every result 1, 0 or -1.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "zip_extract.h"
#include "zip_test_support.h"

using namespace zip_test;

namespace {

constexpr int kCopies = 200;
constexpr int kChunks = 4;  // the copies run as four test cases, each well inside the time limit

// An archive of the payload's shape when the build makes none: one top folder, sub-folders
// before their files, deflated and stored files, GBK names.
std::string OwnPayload(const std::string& path) {
    std::mt19937 random(68);
    std::vector<Entry> entries{Folder("Quorvane/")};
    const char* folders[] = {"Quorvane/Data/", "Quorvane/Data/Background/", "Quorvane/Icon/", "Quorvane/图标乗/"};
    for (int k = 0; k < 67; k++) {
        if (k % 16 == 3) {
            entries.push_back(Folder(folders[(k / 16) % 4]));
            continue;
        }
        std::string data(1000 + random() % 40000, '\0');
        for (size_t i = 0; i < data.size(); i++) data[i] = char("QUORVANE quorvane 0123"[random() % 22]);
        std::string folder = entries.back().name.substr(0, entries.back().name.rfind('/') + 1);
        entries.push_back(File(folder + "文件" + std::to_string(k) + ".dat", data, k % 9 == 0 ? 0 : 8));
    }
    WriteArchive(path, entries);
    return path;
}

std::string PayloadBytes(const std::string& scratch) {
#ifdef QV_PAYLOAD_ZIP
    std::string built = ReadBytes(std::string("Z:") + QV_PAYLOAD_ZIP);
    if (!built.empty()) return built;
    ADD_FAILURE() << "payload archive missing: " << QV_PAYLOAD_ZIP;
#endif
    return ReadBytes(OwnPayload(scratch + "own-payload.zip"));
}

// Damages a copy: a few bytes anywhere, a few in headers (where most of them are), sometimes a
// separator, dot or colon in a name, sometimes a cut.
std::string Mutate(const std::string& original, std::mt19937& random) {
    std::string bytes = original;
    std::vector<size_t> headers;
    for (size_t at = bytes.find("PK"); at != std::string::npos; at = bytes.find("PK", at + 2))
        if (at + 4 <= bytes.size() && bytes[at + 2] < 8 && bytes[at + 3] < 9) headers.push_back(at);
    int changes = 1 + random() % 8;
    for (int c = 0; c < changes; c++) {
        size_t at;
        if (random() % 4 == 0 || headers.empty()) {
            at = random() % bytes.size();
        } else {
            size_t header = headers[random() % headers.size()];
            at = std::min(bytes.size() - 1, header + random() % 64);
        }
        switch (random() % 6) {
        case 0: bytes[at] = char(random()); break;
        case 1: bytes[at] ^= char(1 << (random() % 8)); break;
        case 2: bytes[at] = random() % 2 ? '\0' : '\xff'; break;
        case 3: bytes[at] = "/.:\\"[random() % 4]; break;
        case 4: bytes[at] = char(bytes[at] + 1); break;
        case 5: if (random() % 4 == 0) bytes.resize(random() % bytes.size() + 1); break;
        }
    }
    return bytes;
}

class ZipFuzzTest : public testing::TestWithParam<int> {};

TEST_P(ZipFuzzTest, DamagedCopiesNeverEscapeCrashOrHang) {
    // The sandboxes lie on C:, whose root no other test writes, so that a name escaping to the
    // root of the current drive shows even while other tests use D: at the same time.
    std::string dir = Scratch();
    std::string original = PayloadBytes(dir);
    dir = "C:\\zip-fuzz-" + std::to_string(GetParam()) + "\\";
    RemoveTree(dir.substr(0, dir.size() - 1));
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    ASSERT_GT(original.size(), 1000u);
    std::mt19937 random(20261214);
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    std::vector<std::string> rootBefore = List("C:\\");

    int results[3] = {0, 0, 0};
    int failures[8] = {};
    for (int copy = 0; copy < kCopies; copy++) {
        std::string bytes = Mutate(original, random);  // every chunk draws the same sequence
        if (copy % kChunks != GetParam()) continue;
        SCOPED_TRACE("copy " + std::to_string(copy));
        std::string sandbox = dir + std::to_string(copy);
        std::string archive = sandbox + ".zip";
        WriteBytes(archive, bytes);
        CreateDirectoryA(sandbox.c_str(), nullptr);
        ResetEvents();
        // Relative to the sandbox, so a name that escaped would land where the test can see it.
        ASSERT_TRUE(SetCurrentDirectoryA(sandbox.c_str()));
        int32_t result = zip::ZipExtract(1, 2, archive.c_str(), "in\\out");
        SetCurrentDirectoryA(before);

        ASSERT_TRUE(result == 1 || result == 0 || result == -1) << result;
        results[result + 1]++;
        failures[int(LastOutcome().failure)]++;
        std::vector<int32_t> values = EventValues();
        ASSERT_FALSE(values.empty());
        for (int32_t v : values) EXPECT_TRUE(v >= 0 && v <= 100) << v;
        EXPECT_EQ(List(sandbox), (std::vector<std::string>{"in"}));
        EXPECT_EQ(List(sandbox + "\\in"), (std::vector<std::string>{"out"}));
        RemoveTree(sandbox);
        DeleteFileA(archive.c_str());
    }
    std::vector<std::string> rootAfter = List("C:\\");
    // The other chunks' sandboxes come and go beside this one.
    auto others = [](const std::string& name) { return name.rfind("zip-fuzz-", 0) == 0; };
    rootAfter.erase(std::remove_if(rootAfter.begin(), rootAfter.end(), others), rootAfter.end());
    rootBefore.erase(std::remove_if(rootBefore.begin(), rootBefore.end(), others), rootBefore.end());
    EXPECT_EQ(rootAfter, rootBefore) << "something was written at the root of the drive";
    RemoveTree(dir.substr(0, dir.size() - 1));
    std::printf("results: %d x -1, %d x 0, %d x 1; failures by kind (None, MissingArchive, "
                "DestinationFolder, DamagedArchive, EntryFolder, EntryFile, EntryData, UnsafeName):",
                results[0], results[1], results[2]);
    for (int f : failures) std::printf(" %d", f);
    std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Chunks, ZipFuzzTest, testing::Range(0, kChunks));

}  // namespace

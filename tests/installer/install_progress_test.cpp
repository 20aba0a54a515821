// The install page's progress handler, on the real installer window with prepared folders:
// the bar, the log lines at the milestones, the final listing, the pause and page 3 - and a
// failed extraction that says so and stays on page 2.
#include "install_steps.h"
#include "installer_test_support.h"
#include "zip_extract.h"

namespace {

using namespace installer;
using qvtest::ReadInt;
using qvtest::ReadText;
using qvtest::ScratchFolder;
using qvtest::Write;
using runtime::Text;

// A product tree as the extraction leaves it part way, with a file in a deeper folder that no
// listing may show and no That folder at all.
struct ProductTree {
    std::vector<std::pair<Text, std::vector<Text>>> folders = {
        {"\\Quorvane\\", {"Brannoch.exe", "readme.txt"}},
        {"\\Quorvane\\Data\\", {"data.pak"}},
        {"\\Quorvane\\Data\\Background\\", {"bg1.png", "bg2.png", "bg3.png"}},
        {"\\Quorvane\\Data\\That\\", {}},
        {"\\Quorvane\\Icon\\", {"main.ico"}},
    };
    void Build(const Text& base) const {
        qvtest::MakeFolders(base + "\\Quorvane\\Data\\Background\\deeper");
        qvtest::MakeFolders(base + "\\Quorvane\\Icon");
        qvtest::WriteFile(base + "\\Quorvane\\Data\\Background\\deeper\\hidden-from-log.png", "x");
        for (const auto& folder : folders)
            for (const Text& name : folder.second) qvtest::WriteFile(base + folder.first + name, name);
    }
    // The lines one folder gives, for the path box text `box`, in no particular order.
    std::vector<Text> Lines(const Text& box, size_t index) const {
        std::vector<Text> lines;
        for (const Text& name : folders[index].second) lines.push_back(box + folders[index].first + name);
        return qvtest::Sorted(lines);
    }
};

class InstallProgress : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qvtest::LoadInstallerWindow(); }
    void SetUp() override {
        tree_.Build(scratch_.Path());
        Write(编辑框EX1, 8, scratch_.Path());
        Write(编辑框EX2, 8, Text());
        Write(进度条EX1, 8, 0);
        Write(外形框EX2, 10, 1);
        Write(外形框EX3, 10, 0);
        Write(滑块条EX3, 8, 1);
    }
    Text Log() const { return ReadText(编辑框EX2); }

    ScratchFolder scratch_{"progress"};
    ProductTree tree_;
};

TEST_F(InstallProgress, ValuesOtherThanTheMilestonesOnlyMoveTheBar) {
    Write(编辑框EX2, 8, Text("earlier line\r\n"));
    for (int32_t value : {0, 1, 19, 21, 39, 41, 59, 79, 81, 99}) {
        OnExtractProgress(value);
        EXPECT_EQ(ReadInt(进度条EX1, 8), value);
        EXPECT_EQ(Log(), "earlier line\r\n") << "at " << value;
        EXPECT_EQ(ReadInt(外形框EX2, 10), 1);
        EXPECT_EQ(ReadInt(外形框EX3, 10), 0);
    }
}

TEST_F(InstallProgress, EachMilestoneAppendsTheLinesOfItsOwnFolder) {
    const Text box = scratch_.Path();
    const std::vector<std::pair<int32_t, size_t>> milestones = {{20, 0}, {40, 1}, {60, 2}, {80, 3}};
    for (const auto& [value, folder] : milestones) {
        Write(编辑框EX2, 8, Text());
        OnExtractProgress(value);
        EXPECT_EQ(ReadInt(进度条EX1, 8), value);
        const Text log = Log();
        EXPECT_EQ(qvtest::Sorted(qvtest::SplitLines(log)), tree_.Lines(box, folder)) << "at " << value;
        EXPECT_TRUE(log.empty() || log.substr(log.size() - 2) == "\r\n");
        EXPECT_EQ(ReadInt(外形框EX3, 10), 0);
    }
}

TEST_F(InstallProgress, AMilestoneTwiceAppendsItsLinesTwice) {
    OnExtractProgress(60);
    const Text once = Log();
    ASSERT_FALSE(once.empty());
    OnExtractProgress(60);
    EXPECT_EQ(Log(), once + once);
}

TEST_F(InstallProgress, TextTypedIntoTheLogStaysBeforeTheAppendedLines) {
    Write(编辑框EX2, 8, Text("typed by the user"));
    OnExtractProgress(20);
    const Text log = Log();
    ASSERT_EQ(log.rfind("typed by the user", 0), 0u);
    EXPECT_EQ(qvtest::Sorted(qvtest::SplitLines(log.substr(17))), tree_.Lines(scratch_.Path(), 0));
    EXPECT_EQ(log.substr(17, 2), scratch_.Path().substr(0, 2)) << "no line break is added before a line";
}

TEST_F(InstallProgress, APathBoxEndingInABackslashGivesADoubledSeparator) {
    const Text box = scratch_.Path() + "\\";
    Write(编辑框EX1, 8, box);
    OnExtractProgress(20);
    std::vector<Text> lines = qvtest::SplitLines(Log());
    ASSERT_EQ(lines.size(), 2u);
    for (const Text& line : lines) EXPECT_EQ(line.rfind(scratch_.Path() + "\\\\Quorvane\\", 0), 0u) << line;
}

// An empty box lists "\Quorvane\..." at the root of the current drive.
TEST_F(InstallProgress, AnEmptyPathBoxGivesLinesFromTheDriveRoot) {
    qvtest::CrossProcessLock lock(qvtest::kDriveRootLock);
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    const Text drive = "D:\\";
    qvtest::RemoveTree(drive + "Quorvane");
    tree_.Build("D:");
    ASSERT_TRUE(SetCurrentDirectoryA(drive.c_str()));
    Write(编辑框EX1, 8, Text());

    OnExtractProgress(60);

    SetCurrentDirectoryA(saved);
    qvtest::RemoveTree(drive + "Quorvane");
    EXPECT_EQ(qvtest::Sorted(qvtest::SplitLines(Log())), tree_.Lines("", 2));
}

// The final event: the log emptied, the five folders in their order, then at least 2500 ms
// with the bar at 100, then page 3 with its slider at 997.
TEST_F(InstallProgress, TheFinalEventListsAllFiveFoldersPausesAndShowsPage3) {
    const Text box = scratch_.Path();
    Write(编辑框EX2, 8, Text("milestone line\r\n"));
    size_t finalLength = 0;
    for (size_t k = 0; k < 5; k++)
        for (const Text& line : tree_.Lines(box, k)) finalLength += line.size() + 2;

    // Watches from beside the handler when the log reached its final length and when page 3
    // came up, and what the bar showed in between.
    std::atomic<bool> done{false};
    DWORD lastLineAt = 0, page3At = 0;
    int32_t barDuringPause = -1;
    std::thread watcher([&] {
        while (!done) {
            DWORD now = GetTickCount();
            bool page3 = ReadInt(外形框EX3, 10) != 0;
            if (!page3 && ReadText(编辑框EX2).size() == finalLength) {
                if (!lastLineAt) lastLineAt = now;
                barDuringPause = ReadInt(进度条EX1, 8);
            }
            if (page3 && !page3At) page3At = now;
            Sleep(2);
        }
    });
    DWORD start = GetTickCount();
    OnExtractProgress(100);
    DWORD elapsed = GetTickCount() - start;
    Sleep(20);
    done = true;
    watcher.join();

    std::vector<Text> lines = qvtest::SplitLines(Log());
    std::vector<Text> expected;
    size_t at = 0;
    for (size_t k = 0; k < 5; k++) {
        std::vector<Text> group = tree_.Lines(box, k);
        ASSERT_LE(at + group.size(), lines.size());
        std::vector<Text> got(lines.begin() + at, lines.begin() + at + group.size());
        EXPECT_EQ(qvtest::Sorted(got), group) << "folder " << k << " out of place";
        at += group.size();
    }
    EXPECT_EQ(at, lines.size()) << "lines beyond the five folders";
    EXPECT_EQ(Log().size(), finalLength);

    EXPECT_GE(elapsed, 2500u);
    ASSERT_NE(lastLineAt, 0u);
    ASSERT_NE(page3At, 0u);
    EXPECT_GE(page3At - lastLineAt, 2500u - 20u) << "page 3 came too soon after the last line";
    EXPECT_EQ(barDuringPause, 100);
    EXPECT_EQ(ReadInt(滑块条EX3, 8), 997);
    EXPECT_EQ(ReadInt(外形框EX2, 10), 0);
    EXPECT_EQ(ReadInt(外形框EX3, 10), 1);
}

// ---------------------------------------------------------------------------------------------
// A failed extraction: the log still lists the five folders, then an error box owned by the
// window names what failed, and the window stays on page 2 without the pause.

struct FailureCase {
    const char* what;
    // Prepares the archive and the destination under `base`; returns the destination.
    std::function<Text(const Text& base, const Text& archive, HANDLE& held)> prepare;
    const char* expectedKind;      // a piece of the box text naming the kind of failure
    std::function<Text(const Text& base)> expectedPath;  // the path the box must name
    int32_t finalValue;
};

std::vector<qvtest::ZipEntry> SmallProduct() {
    return {{"Quorvane/", ""}, {"Quorvane/Brannoch.exe", "MZ stand-in"}, {"Quorvane/Data/", ""},
            {"Quorvane/Data/data.pak", "data"}, {"Quorvane/readme.txt", "read me"}};
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

const std::vector<FailureCase>& FailureCases() {
    static const std::vector<FailureCase> cases = {
        {"a destination on a drive that does not exist",
         [](const Text&, const Text& archive, HANDLE&) {
             qvtest::WriteFile(archive, qvtest::MakeStoredZip(SmallProduct()));
             return Text("Q:\\Program Files");
         },
         "无法创建文件夹", [](const Text&) { return Text("Q:\\"); }, 0},
        {"a file in the destination that another program holds open",
         [](const Text& base, const Text& archive, HANDLE& held) {
             qvtest::WriteFile(archive, qvtest::MakeStoredZip(SmallProduct()));
             qvtest::MakeFolders(base + "\\Quorvane\\Data");
             qvtest::WriteFile(base + "\\Quorvane\\Data\\data.pak", "old");
             held = CreateFileA((base + "\\Quorvane\\Data\\data.pak").c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
             return base;
         },
         "无法写入文件", [](const Text& base) { return base + "\\Quorvane\\Data\\data.pak"; }, 100},
        {"a damaged archive",
         [](const Text& base, const Text& archive, HANDLE&) {
             qvtest::WriteFile(archive, std::string(64, 'x'));
             return base;
         },
         "损坏", [](const Text&) { return Text(); }, 0},
    };
    return cases;
}

class ExtractionFailure : public ::testing::TestWithParam<FailureCase> {
protected:
    static void SetUpTestSuite() { qvtest::LoadInstallerWindow(); }
};

TEST_P(ExtractionFailure, ShowsAnErrorBoxOwnedByTheWindowAndStaysOnPage2) {
    const FailureCase& c = GetParam();
    ScratchFolder scratch("failure");
    const Text archive = scratch / "Velkor.zip";
    HANDLE held = INVALID_HANDLE_VALUE;
    const Text destination = c.prepare(scratch.Path(), archive, held);
    Write(编辑框EX1, 8, destination);
    Write(编辑框EX2, 8, Text("milestone line\r\n"));
    Write(外形框EX2, 10, 1);
    Write(外形框EX3, 10, 0);
    Write(滑块条EX3, 8, 1);

    {
        qvtest::DialogWatcher watcher(IDOK, 300);
        // The handler runs on this thread as it would on the worker; the box is answered from
        // the watcher's thread, so the extraction returns only once it has been seen.
        DWORD start = GetTickCount();
        zip::ZipExtract(kStartWindow, ZIP压缩1, archive.c_str(), destination.c_str());
        DWORD elapsed = GetTickCount() - start;
        ASSERT_TRUE(watcher.WaitSeen(1000)) << "no error box";
        EXPECT_LT(elapsed, 2300u) << "a failed extraction must not pause as before page 3";
        EXPECT_EQ(watcher.Owner(), qvtest::InstallerWindow());
        const Text text = watcher.BoxText();
        EXPECT_EQ(text.rfind("安装未完成", 0), 0u) << text;
        EXPECT_TRUE(qvtest::Contains(text, c.expectedKind)) << text;
        EXPECT_TRUE(qvtest::Contains(text, c.expectedPath(scratch.Path()))) << text;
    }
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

    EXPECT_NE(zip::CurrentOutcome().result, 1);
    EXPECT_EQ(ReadInt(进度条EX1, 8), c.finalValue);
    EXPECT_EQ(ReadInt(外形框EX2, 10), 1) << "page 2 must stay";
    EXPECT_EQ(ReadInt(外形框EX3, 10), 0) << "page 3 must not open";
    EXPECT_NE(ReadInt(滑块条EX3, 8), 997);
    // The log was rewritten from what the folders hold: the milestone line is gone.
    EXPECT_FALSE(qvtest::Contains(ReadText(编辑框EX2), "milestone line"));
    if (c.finalValue == 100) {
        // Written before the failing file: its own folder's files are listed.
        EXPECT_TRUE(qvtest::Contains(ReadText(编辑框EX2), destination + "\\Quorvane\\Brannoch.exe\r\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractionFailure, ::testing::ValuesIn(FailureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

}  // namespace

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

// The final event: the bar at 100, the log emptied, the five folders in their order, then at
// least 2500 ms, then page 3 with its slider at 997. The times are the handler's own: taken on
// its thread as it reads and writes the window's properties.
bool IsPage3Write(const qvtest::PropertyAccess& a) {
    return a.write && ((a.control == 滑块条EX3 && a.property == 8) || (a.control == 外形框EX2 && a.property == 10) ||
                       (a.control == 外形框EX3 && a.property == 10));
}
bool IsPathBoxRead(const qvtest::PropertyAccess& a) { return !a.write && a.control == 编辑框EX1 && a.property == 8; }

TEST_F(InstallProgress, TheFinalEventListsAllFiveFoldersPausesAndShowsPage3) {
    const Text box = scratch_.Path();
    Write(编辑框EX2, 8, Text("milestone line\r\n"));

    qvtest::PropertyLog::Start();
    OnExtractProgress(100);
    const std::vector<qvtest::PropertyAccess> steps = qvtest::PropertyLog::Stop();

    std::vector<Text> lines = qvtest::SplitLines(Log());
    size_t at = 0, finalLength = 0;
    for (size_t k = 0; k < 5; k++) {
        std::vector<Text> group = tree_.Lines(box, k);
        for (const Text& line : group) finalLength += line.size() + 2;
        ASSERT_LE(at + group.size(), lines.size());
        std::vector<Text> got(lines.begin() + at, lines.begin() + at + group.size());
        EXPECT_EQ(qvtest::Sorted(got), group) << "folder " << k << " out of place";
        at += group.size();
    }
    EXPECT_EQ(at, lines.size()) << "lines beyond the five folders";
    EXPECT_EQ(Log().size(), finalLength);

    // The bar goes to 100 first and stays there; then the log is emptied.
    std::vector<qvtest::PropertyAccess> writes;
    for (const qvtest::PropertyAccess& a : steps)
        if (a.write) writes.push_back(a);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_TRUE(writes[0].control == 进度条EX1 && writes[0].property == 8 && writes[0].value == 100);
    EXPECT_TRUE(writes[1].control == 编辑框EX2 && writes[1].property == 8 && writes[1].text.empty());
    for (size_t k = 1; k < writes.size(); k++)
        EXPECT_FALSE(writes[k].control == 进度条EX1) << "the bar moved again after 100";

    // Page 3 comes after the last line, and at least 2500 ms after it: every line is built from
    // a fresh read of the path box, so the last such read comes before the last line is written.
    auto page3 = std::find_if(steps.begin(), steps.end(), IsPage3Write);
    ASSERT_NE(page3, steps.end()) << "page 3 did not come";
    EXPECT_EQ(std::find_if(page3, steps.end(), IsPathBoxRead), steps.end()) << "a line was written after page 3 came";
    auto lastLine = std::find_if(std::make_reverse_iterator(page3), steps.rend(), IsPathBoxRead);
    ASSERT_NE(lastLine, steps.rend()) << "no line was written";
    const LONGLONG pause = page3->ticks - lastLine->ticks;
    EXPECT_GE(pause, qvtest::PropertyLog::Ticks(2500))
        << "page 3 came " << qvtest::PropertyLog::Milliseconds(pause) << " ms after the last line";

    EXPECT_EQ(ReadInt(进度条EX1, 8), 100);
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
         "安装数据文件已损坏：", [](const Text& base) { return base + "\\Velkor.zip"; }, 0},
        {"no temporary archive",
         [](const Text& base, const Text&, HANDLE&) { return base; },
         "找不到安装数据文件：", [](const Text& base) { return base + "\\Velkor.zip"; }, 0},
        {"a file whose data does not match its checksum",
         [](const Text& base, const Text& archive, HANDLE&) {
             std::string bytes = qvtest::MakeStoredZip(SmallProduct());
             const std::string local = "Quorvane/Data/data.pakdata";
             bytes[bytes.find(local) + local.size() - 3] = 'X';
             qvtest::WriteFile(archive, bytes);
             return base;
         },
         "安装数据已损坏，无法解压文件：", [](const Text& base) { return base + "\\Quorvane\\Data\\data.pak"; }, 100},
        {"an entry name that leads out of the install folder",
         [](const Text& base, const Text& archive, HANDLE&) {
             qvtest::WriteFile(archive, qvtest::MakeStoredZip({{"Quorvane/", ""}, {"Quorvane/Brannoch.exe", "MZ"},
                                                               {"Quorvane/../../evil.txt", "evil"}}));
             return base;
         },
         "安装数据中含有指向安装目录之外的路径：",
         [](const Text& base) { return base + "\\Quorvane\\..\\..\\evil.txt"; }, 100},
    };
    return cases;
}

// The moment the handler asks for its box, on its own thread and clock.
LONGLONG gBoxAskedAt = 0;
decltype(&MessageBoxA) gRealMessageBoxA = nullptr;

int WINAPI TimedMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    gBoxAskedAt = qvtest::PropertyLog::Now();
    return gRealMessageBoxA(owner, text, caption, type);
}

class ExtractionFailure : public ::testing::TestWithParam<FailureCase> {
protected:
    static void SetUpTestSuite() {
        qvtest::LoadInstallerWindow();
        if (!gRealMessageBoxA)
            gRealMessageBoxA = reinterpret_cast<decltype(&MessageBoxA)>(
                qvtest::PatchImport("user32.dll", "MessageBoxA", reinterpret_cast<void*>(&TimedMessageBoxA)));
    }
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

    ASSERT_NE(gRealMessageBoxA, nullptr) << "the program does not import MessageBoxA";
    gBoxAskedAt = 0;
    int32_t result = 1;
    {
        qvtest::DialogWatcher watcher(IDOK, 300);
        // The handler runs on this thread as it would on the worker; the box is answered from
        // the watcher's thread, so the extraction returns only once it has been seen.
        qvtest::PropertyLog::Start();
        result = zip::ZipExtract(kStartWindow, ZIP压缩1, archive.c_str(), destination.c_str());
        const std::vector<qvtest::PropertyAccess> steps = qvtest::PropertyLog::Stop();
        ASSERT_TRUE(watcher.WaitSeen(1000)) << "no error box";
        // No pause as before page 3: the box is asked for right after the listing, whose last
        // step is a read of the path box (for a listing or a line); only one line's insert lies
        // between them, against the 2500 ms of a pause.
        ASSERT_NE(gBoxAskedAt, 0) << "the box did not come through MessageBoxA";
        auto lastRead = std::find_if(steps.rbegin(), steps.rend(), [](const qvtest::PropertyAccess& a) {
            return !a.write && a.control == 编辑框EX1 && a.property == 8 && a.ticks <= gBoxAskedAt;
        });
        ASSERT_NE(lastRead, steps.rend()) << "the log was not listed before the box";
        EXPECT_LT(gBoxAskedAt - lastRead->ticks, qvtest::PropertyLog::Ticks(2500))
            << "a failed extraction must not pause as before page 3";
        EXPECT_EQ(watcher.Owner(), qvtest::InstallerWindow());
        const Text text = watcher.BoxText();
        EXPECT_EQ(text.rfind("安装未完成", 0), 0u) << text;
        EXPECT_TRUE(qvtest::Contains(text, c.expectedKind)) << text;
        EXPECT_TRUE(qvtest::Contains(text, c.expectedPath(scratch.Path()))) << text;
    }
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

    EXPECT_NE(result, 1);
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
                             return qvtest::RowName(FailureCases(), info.index);
                         });

}  // namespace

// Every way a program on the run time ends, proved on a real executable (rt_probe.exe) under
// Wine: its exit code, whether its end routine ran and on which thread, the error box's caption
// and text, and that the window's created event ran before its first Show.
#include <gtest/gtest.h>

#include <iostream>

#include "probe_driver.h"

namespace {

constexpr DWORD kErrorExit = 4294967295u;  // -1

// The byte count the probe's "alloc-fail" modes ask for: SIZE_MAX - 0xFFFF of the build. On
// x86_64 it is over 4 GB, so a count cut to 32 bits would read 4294901760 there too.
#ifdef _WIN64
#define QV_UNOBTAINABLE_BYTES L"18446744073709486080"
#else
#define QV_UNOBTAINABLE_BYTES L"4294901760"
#endif

struct EndCase {
    const wchar_t* mode;
    DWORD exitCode;
    std::vector<std::string> endRoutine;  // end.txt: one line per run, the thread it ran on
    const wchar_t* boxText;               // null: no box may appear
    bool shown;                           // the window got as far as its first Show
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << probe::Utf8(c.mode); }

class ProgramEnd : public testing::TestWithParam<EndCase> {};

TEST_P(ProgramEnd, ExitCodeEndRoutineAndBox) {
    const EndCase& c = GetParam();
    std::wstring dir = probe::ScratchFolder(c.mode);
    probe::Run run = probe::Start(c.mode, dir);
    ASSERT_TRUE(run.finished) << "the probe did not end";
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(probe::Lines(dir, L"end.txt"), c.endRoutine);
    if (c.boxText) {
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(probe::Utf8(run.boxes[0].caption), probe::Utf8(L"错误"));
        EXPECT_EQ(probe::Utf8(run.boxes[0].text), probe::Utf8(c.boxText));
    } else {
        EXPECT_TRUE(run.boxes.empty()) << probe::Utf8(run.boxes[0].text);
    }
    std::vector<std::string> show = probe::Lines(dir, L"show.txt");
    EXPECT_EQ(show, c.shown ? std::vector<std::string>{"created"} : std::vector<std::string>{});
}

const std::vector<std::string> kRanOnUi = {"ui"};
const std::vector<std::string> kDidNotRun = {};

INSTANTIATE_TEST_SUITE_P(
    Runtime, ProgramEnd,
    testing::Values(
        // The window destroyed by other means than EndProgram: the loop ends with 0.
        EndCase{L"loop-end", 0, kRanOnUi, nullptr, true},
        EndCase{L"end-ui", 5, kRanOnUi, nullptr, true},
        // From a worker the end is handed to the UI thread, which runs the clean-up.
        EndCase{L"end-worker", 6, kRanOnUi, nullptr, true},
        EndCase{L"error-ui", kErrorExit, kDidNotRun,
                L"运行时出错!\r\n\r\n错误信息：界面线程出错\r\n", true},
        EndCase{L"error-worker", kErrorExit, kDidNotRun,
                L"运行时出错!\r\n\r\n错误代码：7\r\n\r\n错误信息：工作线程出错\r\n", true},
        EndCase{L"start-fail", kErrorExit, kDidNotRun,
                L"运行时出错!\r\n\r\n错误信息：载入启动窗口失败\r\n", false},
        EndCase{L"alloc-fail", kErrorExit, kDidNotRun,
                L"运行时出错!\r\n\r\n错误信息：分配 " QV_UNOBTAINABLE_BYTES L" 字节内存失败!\r\n", true},
        // The aligned forms of operator new fail the same way, with the count asked for.
        EndCase{L"alloc-fail-aligned", kErrorExit, kDidNotRun,
                L"运行时出错!\r\n\r\n错误信息：分配 " QV_UNOBTAINABLE_BYTES L" 字节内存失败!\r\n", true},
        EndCase{L"bad-window", kErrorExit, kDidNotRun,
                L"运行时出错!\r\n\r\n错误信息：窗口 99 未载入\r\n", true},
        EndCase{L"bad-property", kErrorExit, kDidNotRun,
                L"运行时出错!\r\n\r\n错误信息：访问属性失败：窗口 1，控件 1，属性 77\r\n", true},
        // A worker busy while the end runs: no box, no second end, the UI thread's code.
        EndCase{L"quiet-end", 0, kRanOnUi, nullptr, true}),
    [](const testing::TestParamInfo<EndCase>& info) {
        std::string name = probe::Utf8(info.param.mode);
        for (char& ch : name) if (ch == '-') ch = '_';
        return name;
    });

TEST(ProgramEndQuiet, LateWorkerSeesNothingAndStaysParked) {
    // Not the table's "quiet-end" folder: the two tests run at the same time.
    std::wstring dir = probe::ScratchFolder(L"quiet-end-late");
    probe::Run run = probe::Start(L"quiet-end", dir);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(probe::Lines(dir, L"quiet.txt"), (std::vector<std::string>{"ok", "parked"}));
}

TEST(StartUp, CurrentFolderBecomesTheExecutablesFolder) {
    std::wstring dir = probe::ScratchFolder(L"cwd");
    wchar_t elsewhere[MAX_PATH];
    GetTempPathW(MAX_PATH, elsewhere);
    probe::Run run = probe::Start(L"cwd", dir, elsewhere);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    std::vector<std::string> lines = probe::Lines(dir, L"cwd.txt");
    ASSERT_EQ(lines.size(), 2u);
    std::string folder = probe::Utf8(probe::ExeFolder());
    EXPECT_EQ(lines[0], folder);         // no trailing "\"
    EXPECT_EQ(lines[1], folder + "\\");  // the program folder keeps one
}

TEST(StartUp, FolderIsCutByCharactersNotBytes) {
    // "淺" is 9C 5C in code page 936: its trail byte looks like "\\". In the program's own name
    // a byte-wise search for the last "\\" would cut the name in two.
    std::wstring dir = probe::ScratchFolder(L"cwd-gbk");
    std::wstring folder = dir + L"\\淺";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring exe = folder + L"\\淺.exe";
    ASSERT_TRUE(CopyFileW((probe::ExeFolder() + L"\\rt_probe.exe").c_str(), exe.c_str(), FALSE));
    probe::Run run = probe::Start(L"cwd", dir, nullptr, true, exe);
    ASSERT_TRUE(run.finished);
    std::vector<std::string> lines = probe::Lines(dir, L"cwd.txt");
    ASSERT_EQ(lines.size(), 2u);
    int n = WideCharToMultiByte(936, 0, folder.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string expected(n - 1, '\0');
    WideCharToMultiByte(936, 0, folder.c_str(), -1, &expected[0], n, nullptr, nullptr);
    EXPECT_EQ(lines[0], expected);
    EXPECT_EQ(lines[1], expected + "\\");
}

TEST(ProgramEndWithBoxOpen, CloseBeforeConfirmingEndsWithZeroAndRunsTheEndRoutine) {
    std::wstring dir = probe::ScratchFolder(L"error-worker-close");
    probe::Run run = probe::Start(L"error-worker-close", dir, nullptr, /*confirm=*/false);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.boxes.size(), 1u);  // the worker's box was up when the end came
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(probe::Lines(dir, L"end.txt"), std::vector<std::string>{"ui"});
}

TEST(FolderDialog, WindowDisabledDuringAndRestoredAfter) {
    std::wstring dir = probe::ScratchFolder(L"browse");
    probe::Run run = probe::Start(L"browse", dir);  // the driver presses OK
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(probe::Utf8(run.boxes[0].text), probe::Utf8(L"安装目录"));  // the prompt
    std::vector<std::string> lines = probe::Lines(dir, L"browse.txt");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "during: disabled");
    EXPECT_EQ(lines[1].rfind("result: ", 0), 0u);
    EXPECT_EQ(lines[2], "after: enabled");
    EXPECT_EQ(lines[3], "active: own");
    std::string result = lines[1].substr(8);
    if (result.size() > 3) {
        EXPECT_NE(result.back(), '\\') << result;  // a folder has no trailing "\"
    }
    std::cout << "folder dialog OK gave: " << result << "\n";
}

struct DllCase {
    const wchar_t* mode;
    std::vector<std::string> lines;
};

TEST(DllSearch, PlantedDllNextToTheProgramIsNeverLoadedByName) {
    const std::vector<DllCase> cases = {
        {L"dll-search", {"by name: not found", "by path: loaded"}},
        // The control: without the restriction the planted DLL would have been taken.
        {L"dll-unrestricted", {"by name: loaded", "by path: loaded"}},
    };
    for (const DllCase& c : cases) {
        std::wstring dir = probe::ScratchFolder(c.mode);
        probe::Run run = probe::Start(c.mode, dir);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(probe::Lines(dir, L"dll.txt"), c.lines) << probe::Utf8(c.mode);
    }
}

}  // namespace

// The extraction worker on the real installer window: which archive it opens, which folder it
// extracts to, and through which control its progress comes back. The progress event is bound
// to a recorder instead of the install page.
#include <cstdlib>

#include "install_steps.h"
#include "installer_test_support.h"

namespace {

using namespace installer;
using qvtest::ProgressRecorder;
using qvtest::ScratchFolder;
using qvtest::Write;
using runtime::Text;

const std::vector<qvtest::ZipEntry> kProduct = {
    {"Quorvane/", ""},
    {"Quorvane/Brannoch.exe", "MZ stand-in"},
    {"Quorvane/Data/", ""},
    {"Quorvane/Data/data.pak", "data"},
    {"Quorvane/readme.txt", "read me"},
};

class ExtractWorker : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qvtest::UsePrivateTempFolder();
        qvtest::LoadInstallerWindow(ProgressRecorder::Template());
    }
    void SetUp() override {
        ProgressRecorder::Clear();
        ProgressRecorder::onEvent = nullptr;
        qvtest::WriteFile(archive_, qvtest::MakeStoredZip(kProduct));
    }
    void TearDown() override {
        ProgressRecorder::onEvent = nullptr;
        DeleteFileA(archive_.c_str());
    }
    static void ExpectProductIn(const Text& folder) {
        EXPECT_EQ(qvtest::ReadFile(folder + "\\Quorvane\\Brannoch.exe"), "MZ stand-in");
        EXPECT_EQ(qvtest::ReadFile(folder + "\\Quorvane\\Data\\data.pak"), "data");
        EXPECT_EQ(qvtest::ReadFile(folder + "\\Quorvane\\readme.txt"), "read me");
    }

    // Where the install button left it: the temp folder, "Velkor.zip".
    const Text archive_ = runtime::GetSpecialFolder(11) + "Velkor.zip";
    ScratchFolder scratch_{"worker"};
};

TEST_F(ExtractWorker, ExtractsTheTemporaryArchiveIntoThePathBoxFolder) {
    const Text destination = scratch_ / "Program Files";
    Write(编辑框EX1, 8, destination);

    EXPECT_EQ(ExtractThreadEntry(nullptr), 0u);

    ExpectProductIn(destination);
    // Five entries: the component's values, then the final 100, all through ZIP压缩1's event.
    EXPECT_EQ(ProgressRecorder::Values(), (std::vector<int32_t>{0, 20, 40, 60, 80, 100}));
}

TEST_F(ExtractWorker, ReadsThePathBoxOnceAtTheStart) {
    const Text first = scratch_ / "first", second = scratch_ / "second";
    Write(编辑框EX1, 8, first);
    ProgressRecorder::onEvent = [&](int32_t) { Write(编辑框EX1, 8, second); };

    ExtractPayload();

    ExpectProductIn(first);
    EXPECT_FALSE(qvtest::Exists(second));
}

TEST_F(ExtractWorker, RunsOnTheThreadThatStartThreadStarts) {
    const Text destination = scratch_ / "threaded";
    Write(编辑框EX1, 8, destination);

    ASSERT_TRUE(runtime::StartThread(ExtractThreadEntry));
    ASSERT_TRUE(qvtest::WaitFor([] {
        std::vector<int32_t> values = ProgressRecorder::Values();
        return !values.empty() && values.back() == 100;
    }, 10000));

    ExpectProductIn(destination);
    for (const qvtest::ProgressRecord& r : ProgressRecorder::Records())
        EXPECT_NE(r.thread, GetCurrentThreadId());
}

// An empty box is the root of the current drive, which start-up makes the installer's own.
TEST_F(ExtractWorker, AnEmptyPathBoxExtractsToTheRootOfTheCurrentDrive) {
    qvtest::WriteFile(archive_, qvtest::MakeStoredZip({{"QvWorkerTest/", ""}, {"QvWorkerTest/a.txt", "a"}}));
    qvtest::CrossProcessLock lock(qvtest::kDriveRootLock);
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    qvtest::RemoveTree("D:\\QvWorkerTest");
    ASSERT_TRUE(SetCurrentDirectoryA("D:\\"));
    Write(编辑框EX1, 8, Text());

    ExtractPayload();

    SetCurrentDirectoryA(saved);
    EXPECT_EQ(qvtest::ReadFile("D:\\QvWorkerTest\\a.txt"), "a");
    qvtest::RemoveTree("D:\\QvWorkerTest");
}

TEST_F(ExtractWorker, AMissingTemporaryArchiveGivesOneEventOfZeroAndCreatesNothing) {
    DeleteFileA(archive_.c_str());
    const Text destination = scratch_ / "never";
    Write(编辑框EX1, 8, destination);

    ExtractPayload();

    EXPECT_EQ(ProgressRecorder::Values(), (std::vector<int32_t>{0}));
    EXPECT_FALSE(qvtest::Exists(destination));
}

// ---------------------------------------------------------------------------------------------
// Runs that need a process of their own: the end of the program arriving around the worker, and
// an install button whose write failed (the button acts once per process). The test program
// starts itself on the disabled child test below, the scene named in its environment; the child
// works in the root folder of drive D:, which is then "the root of the current drive".

const char kChildTest[] = "ExtractWorkerChild.DISABLED_Scene";

Text Environment(const char* name) {
    char buffer[1024];
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return n && n < sizeof buffer ? Text(buffer, n) : Text();
}

// Child side: the worker's run, then what the child saw, to the report file: "returned", whether
// a box came (and was answered), pages 2 and 3 visible, then the box's text.
void RunWorkerAndReport() {
    Text box;
    bool seen;
    {
        qvtest::DialogWatcher watcher(IDOK, 100);
        ExtractPayload();
        seen = watcher.Seen();
        box = watcher.BoxText();
    }
    qvtest::WriteFile(Environment("QV_WORKER_REPORT"),
                      "returned\n" + std::to_string(seen) + "\n" + std::to_string(qvtest::ReadInt(外形框EX2, 10)) +
                          "\n" + std::to_string(qvtest::ReadInt(外形框EX3, 10)) + "\n" + box);
}

WNDPROC gKitWindowProc = nullptr;

// The worker's read lands inside the window's destruction: the kit already drops every access,
// the run time has not yet heard of it.
LRESULT CALLBACK RunWorkerWhileDestroying(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT r = CallWindowProcW(gKitWindowProc, hwnd, msg, wp, lp);
    if (msg == WM_DESTROY) RunWorkerAndReport();
    return r;
}

TEST(ExtractWorkerChild, DISABLED_Scene) {
    const Text scene = Environment("QV_WORKER_SCENE");
    ASSERT_FALSE(scene.empty() || Environment("QV_WORKER_REPORT").empty()) << "started without its environment";
    if (scene == "placement-failed") {
        qvtest::LoadInstallerWindow();
        OnInstallClicked();
    } else {
        qvtest::LoadInstallerWindow(ProgressRecorder::Template());
    }
    // Start-up made the program's folder the current one; the scenes run from the root of D:.
    ASSERT_TRUE(SetCurrentDirectoryA("D:\\"));
    // What Next leaves: the chosen folder in the box, page 2 shown.
    Write(编辑框EX1, 8, Environment("QV_WORKER_BOX"));
    Write(外形框EX1, 10, 0);
    Write(外形框EX2, 10, 1);

    HWND window = qvtest::InstallerWindow();
    if (scene == "alive" || scene == "placement-failed") {
        RunWorkerAndReport();
    } else if (scene == "destroyed") {
        DestroyWindow(window);
        RunWorkerAndReport();
    } else if (scene == "destroying") {
        gKitWindowProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RunWorkerWhileDestroying)));
        DestroyWindow(window);
    } else if (scene == "clean-up") {
        // The end routine runs once the clean-up has begun: the run time's own ending.
        runtime::RegisterEndRoutine(&RunWorkerAndReport);
        runtime::EndProgram(0);
    }
}

// Parent side.
struct ChildReport {
    bool returned = false;  // the worker ran and returned
    DWORD exitCode = ~0u;
    bool boxSeen = false;
    int page2 = -1, page3 = -1;
    Text boxText;
};

Text ThisProgram() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return Text(path, n);
}

ChildReport RunChildScene(const Text& scene, const Text& temp, const Text& box) {
    ScratchFolder scratch("worker_report");
    const Text report = scratch / "report.txt";
    const std::vector<std::pair<const char*, Text>> variables = {
        {"QV_WORKER_SCENE", scene}, {"QV_WORKER_BOX", box}, {"QV_WORKER_REPORT", report},
        {"TMP", temp}, {"TEMP", temp}};
    std::vector<Text> saved;
    for (const auto& [name, value] : variables) {
        saved.push_back(Environment(name));
        SetEnvironmentVariableA(name, value.c_str());
    }
    const Text program = ThisProgram();
    Text commandLine = "\"" + program + "\" --gtest_also_run_disabled_tests --gtest_filter=" + kChildTest;
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &si, &pi);
    for (size_t k = 0; k < variables.size(); k++)
        SetEnvironmentVariableA(variables[k].first, saved[k].empty() ? nullptr : saved[k].c_str());

    ChildReport result;
    if (!started) return result;
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    GetExitCodeProcess(pi.hProcess, &result.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    const Text text = qvtest::ReadFile(report);
    std::vector<Text> lines;
    size_t start = 0;
    for (int k = 0; k < 4; k++) {
        size_t end = text.find('\n', start);
        if (end == Text::npos) return result;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    result.returned = lines[0] == "returned";
    result.boxSeen = lines[1] == "1";
    result.page2 = std::atoi(lines[2].c_str());
    result.page3 = std::atoi(lines[3].c_str());
    result.boxText = text.substr(start);
    return result;
}

// Esc, Alt+F4 or "X" queued right behind Next: by the time the worker reads the path box, the
// box may read as "" - which is not the user's choice of the drive root. Only a box the user left
// empty installs there.
struct EndingScene {
    const char* what;
    const char* scene;
    bool boxLeftEmpty;
};

void PrintTo(const EndingScene& s, std::ostream* os) { *os << s.what; }

class ExtractWorkerEnding : public ::testing::TestWithParam<EndingScene> {};

TEST_P(ExtractWorkerEnding, OnlyABoxTheUserLeftEmptyInstallsAtTheDriveRoot) {
    const EndingScene& s = GetParam();
    ScratchFolder temp("worker_ending_temp"), chosen("worker_ending_chosen");
    qvtest::WriteFile(temp / "Velkor.zip", qvtest::MakeStoredZip({{"QvEndingTest/", ""}, {"QvEndingTest/a.txt", "a"}}));
    qvtest::CrossProcessLock lock(qvtest::kDriveRootLock);
    qvtest::RemoveTree("D:\\QvEndingTest");

    ChildReport r = RunChildScene(s.scene, temp.Path() + "\\", s.boxLeftEmpty ? Text() : chosen.Path());

    const bool atRoot = qvtest::Exists("D:\\QvEndingTest");
    qvtest::RemoveTree("D:\\QvEndingTest");
    EXPECT_EQ(r.exitCode, 0u);
    ASSERT_TRUE(r.returned) << "the worker did not return";
    EXPECT_FALSE(r.boxSeen) << r.boxText;
    if (s.boxLeftEmpty) {
        EXPECT_TRUE(atRoot) << "an empty box installs at the root of the current drive";
    } else {
        EXPECT_FALSE(atRoot) << "installed at the drive root, which the user never chose";
        EXPECT_FALSE(qvtest::Exists(chosen / "QvEndingTest"));
    }
}

const std::vector<EndingScene> kEndingScenes = {
    {"the window alive, the box left empty", "alive", true},
    {"the window destroyed", "destroyed", false},
    {"inside the window's destruction", "destroying", false},
    {"the run time's clean-up begun", "clean-up", false},
};

INSTANTIATE_TEST_SUITE_P(Scenes, ExtractWorkerEnding, ::testing::ValuesIn(kEndingScenes),
                         [](const ::testing::TestParamInfo<EndingScene>& info) {
                             return qvtest::RowName(kEndingScenes, info.index);
                         });

// The install button could not write the archive (an older one is held open by another
// program): Next installs nothing - neither that older archive nor anything else - and page 2
// names the file that could not be written, in the box of every failed installation.
TEST(ExtractWorkerAfterPlacement, AFailedWriteInstallsNothingAndPage2NamesTheFile) {
    ScratchFolder temp("worker_placement_temp"), chosen("worker_placement_chosen");
    const Text stale = temp / "Velkor.zip";
    qvtest::WriteFile(stale, qvtest::MakeStoredZip({{"Quorvane/", ""}, {"Quorvane/old.txt", "stale"}}));
    HANDLE held = CreateFileA(stale.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    ChildReport r = RunChildScene("placement-failed", temp.Path() + "\\", chosen.Path());
    CloseHandle(held);

    EXPECT_EQ(r.exitCode, 0u);
    ASSERT_TRUE(r.returned) << "the worker did not return";
    EXPECT_FALSE(qvtest::Exists(chosen / "Quorvane")) << "the older archive was installed";
    ASSERT_TRUE(r.boxSeen) << "no error box";
    EXPECT_EQ(r.boxText.rfind("安装未完成", 0), 0u) << r.boxText;
    EXPECT_TRUE(qvtest::Contains(r.boxText, "无法写入安装数据文件：" + temp.Path() + "\\/Velkor.zip")) << r.boxText;
    EXPECT_EQ(r.page2, 1) << "page 2 must stay";
    EXPECT_EQ(r.page3, 0) << "page 3 must not open";
    EXPECT_EQ(qvtest::ReadFile(stale), qvtest::MakeStoredZip({{"Quorvane/", ""}, {"Quorvane/old.txt", "stale"}}));
}

}  // namespace

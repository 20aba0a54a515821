// The system services where no handler test reaches: their edges, on real files under Wine.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "probe_driver.h"
#include "runtime.h"

namespace {

using runtime::Text;

Text Temp() {
    char buf[MAX_PATH];
    GetTempPathA(MAX_PATH, buf);
    return buf;
}

// The running test's own scratch folder, named after it, emptied of the files an earlier run
// left. Never shared: CTest runs this program's tests side by side, and a neighbour emptying the
// same folder would take away the files a test has just made.
Text Scratch() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    Text dir = Temp() + "qv_rts_" + test->test_suite_name() + "." + test->name() + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            SetFileAttributesA((dir + fd.cFileName).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA((dir + fd.cFileName).c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    return dir;
}

std::string ReadAll(const Text& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes(GetFileSize(h, nullptr), '\0');
    DWORD read = 0;
    if (!bytes.empty()) ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(h);
    return bytes.substr(0, read);
}

void Put(const Text& path, const std::string& bytes) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

// A byte set laid out as the build lays it out: 1, the length, the bytes.
struct OwnedByteSet {
    explicit OwnedByteSet(const std::string& bytes) : words(2 + (bytes.size() + 3) / 4) {
        words[0] = 1;
        words[1] = static_cast<uint32_t>(bytes.size());
        memcpy(&words[2], bytes.data(), bytes.size());
    }
    const runtime::ByteSet& Get() const { return *reinterpret_cast<const runtime::ByteSet*>(words.data()); }
    std::vector<uint32_t> words;
};

// ---------------------------------------------------------------------------------------------
TEST(WriteBytesToFile, TruncatesALongerFile) {
    Text file = Scratch() + "archive.zip";
    Put(file, std::string(1000, 'x'));
    EXPECT_TRUE(runtime::WriteBytesToFile(file, OwnedByteSet("PK\3\4data").Get()));
    EXPECT_EQ(ReadAll(file), std::string("PK\3\4data"));
}

TEST(WriteBytesToFile, FileThatCannotBeOpenedIsRefusedAndStaysUnchanged) {
    Text file = Scratch() + "locked.zip";
    Put(file, "old");
    // Held open by another, as by a second installer that extracts from it. (A read-only file
    // is refused the same way on Windows; Wine run as root lets root write it.)
    HANDLE holder = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(runtime::WriteBytesToFile(file, OwnedByteSet("new bytes").Get()));
    CloseHandle(holder);
    EXPECT_EQ(ReadAll(file), "old");
}

TEST(WriteBytesToFile, EmptyNameOrMissingFolderFails) {
    EXPECT_FALSE(runtime::WriteBytesToFile("", OwnedByteSet("x").Get()));
    EXPECT_FALSE(runtime::WriteBytesToFile(Scratch() + "no\\such\\folder.zip", OwnedByteSet("x").Get()));
}

TEST(WriteBytesToFile, BackslashSlashPairNamesTheFileInTheFolder) {
    Text dir = Scratch();
    EXPECT_TRUE(runtime::WriteBytesToFile(dir + "/Velkor.zip", OwnedByteSet("zip").Get()));
    EXPECT_EQ(ReadAll(dir + "Velkor.zip"), "zip");
}

// ---------------------------------------------------------------------------------------------
class TempVariables : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"TMP", "TEMP"}) {
            char buf[1024];
            DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
            saved.push_back(n ? Text(buf, n) : Text());
        }
    }
    void TearDown() override {
        SetEnvironmentVariableA("TMP", saved[0].empty() ? nullptr : saved[0].c_str());
        SetEnvironmentVariableA("TEMP", saved[1].empty() ? nullptr : saved[1].c_str());
    }
    void SetBoth(const Text& value) {
        SetEnvironmentVariableA("TMP", value.c_str());
        SetEnvironmentVariableA("TEMP", value.c_str());
    }
    std::vector<Text> saved;
};

TEST_F(TempVariables, TempFolderEndsInBackslash) {
    SetBoth("C:\\windows\\temp");
    EXPECT_EQ(runtime::GetSpecialFolder(11), "C:\\windows\\temp\\");
}

TEST_F(TempVariables, TempFolderThatDoesNotFitIsEmpty) {
    SetBoth("C:\\" + Text(300, 'a'));
    EXPECT_EQ(runtime::GetSpecialFolder(11), "");
}

TEST(SpecialFolder, DesktopEndsInBackslashAndUnknownIsEmpty) {
    Text desktop = runtime::GetSpecialFolder(3);
    ASSERT_FALSE(desktop.empty());
    EXPECT_EQ(desktop.back(), '\\');
    EXPECT_EQ(runtime::GetSpecialFolder(12345), "");
}

// ---------------------------------------------------------------------------------------------
TEST(FindFile, FilesOnlyWhateverTheirAttributes) {
    Text dir = Scratch();
    CreateDirectoryA((dir + "sub").c_str(), nullptr);
    Put(dir + "plain.txt", "1");
    Put(dir + "隐藏.dat", "2");
    SetFileAttributesA((dir + "隐藏.dat").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    Put(dir + "ro", "3");
    SetFileAttributesA((dir + "ro").c_str(), FILE_ATTRIBUTE_READONLY);

    runtime::FindState state;
    std::vector<Text> names;
    for (Text name = runtime::FindFile(dir + "*.*", state); !name.empty(); name = runtime::FindFile("", state))
        names.push_back(name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<Text>{"plain.txt", "ro", "隐藏.dat"}));
    EXPECT_EQ(state.handle, INVALID_HANDLE_VALUE);  // closed and emptied at the end
    SetFileAttributesA((dir + "ro").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FindFile, NothingToFindAndRestartClosesTheOpenSearch) {
    Text dir = Scratch();
    CreateDirectoryA((dir + "only_a_folder").c_str(), nullptr);
    runtime::FindState state;
    EXPECT_EQ(runtime::FindFile(dir + "*.*", state), "");
    EXPECT_EQ(runtime::FindFile(dir + "missing\\*.*", state), "");
    EXPECT_EQ(runtime::FindFile("", state), "");  // no search open
    EXPECT_EQ(state.handle, INVALID_HANDLE_VALUE);

    Put(dir + "a", "1");
    Put(dir + "b", "2");
    EXPECT_FALSE(runtime::FindFile(dir + "*", state).empty());
    EXPECT_NE(state.handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(runtime::FindFile(dir + "*", state).empty());  // a new search from the start
    runtime::CloseFind(state);
    EXPECT_EQ(state.handle, INVALID_HANDLE_VALUE);
    runtime::CloseFind(state);  // closing an empty state does nothing
}

// ---------------------------------------------------------------------------------------------
struct Counter {
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == WM_APP) seen.push_back(static_cast<int>(w));
        return DefWindowProcA(h, m, w, l);
    }
    static std::vector<int> seen;
};
std::vector<int> Counter::seen;

HWND MessageWindow() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Counter::Proc;
    wc.lpszClassName = "QvCounter";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "QvCounter", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

TEST(ProcessEvents, DispatchesUpToAQuitRequestAndLeavesItQueued) {
    HWND w = MessageWindow();
    Counter::seen.clear();
    PostMessageA(w, WM_APP, 1, 0);
    PostMessageA(w, WM_APP, 2, 0);
    PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 7, 0);
    PostMessageA(w, WM_APP, 3, 0);
    runtime::ProcessEvents();
    EXPECT_EQ(Counter::seen, (std::vector<int>{1, 2}));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    runtime::ProcessEvents();
    EXPECT_EQ(Counter::seen, (std::vector<int>{1, 2, 3}));
    DestroyWindow(w);
}

TEST(ProcessEvents, QuitFlagWaitsBehindEverythingElse) {
    HWND w = MessageWindow();
    Counter::seen.clear();
    PostQuitMessage(4);
    PostMessageA(w, WM_APP, 1, 0);
    runtime::ProcessEvents();
    EXPECT_EQ(Counter::seen, (std::vector<int>{1}));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    DestroyWindow(w);
}

TEST(DelayWithEvents, WaitsAtLeastTheTimeAndPumps) {
    HWND w = MessageWindow();
    Counter::seen.clear();
    PostMessageA(w, WM_APP, 9, 0);
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    runtime::DelayWithEvents(120);
    QueryPerformanceCounter(&b);
    EXPECT_GE((b.QuadPart - a.QuadPart) * 1000 / f.QuadPart, 120);
    EXPECT_EQ(Counter::seen, (std::vector<int>{9}));
    DestroyWindow(w);
}

void DrainMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// The binding answers as user32's own GetInputState does: no with an empty queue, yes with a
// key press waiting in this thread's queue, and no again once the queue is emptied.
TEST(CallGetInputState, AnswersAsUser32sGetInputStateWithAndWithoutAKeyWaiting) {
    EXPECT_FALSE(GetInputState());
    EXPECT_FALSE(runtime::CallGetInputState());  // bound here, at its first use

    // A key press (F24, a key nothing here uses) through the system's input reaches the
    // window in front: a window of this thread, off the screen. A program running beside this
    // test may bring its own window to the front first; then the press is sent again.
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "QvInputTarget";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(WS_EX_TOOLWINDOW, "QvInputTarget", "", WS_POPUP | WS_VISIBLE, -3000, -3000, 1, 1,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    bool keyWaiting = false;
    for (int attempt = 0; attempt < 20 && !keyWaiting; attempt++) {
        DrainMessages();
        SetForegroundWindow(w);
        SetFocus(w);
        DrainMessages();
        if (GetForegroundWindow() != w || GetFocus() != w) {
            Sleep(100);
            continue;
        }
        INPUT keys[2] = {};
        keys[0].type = keys[1].type = INPUT_KEYBOARD;
        keys[0].ki.wVk = keys[1].ki.wVk = VK_F24;
        keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, keys, sizeof(INPUT));
        // The press arrives in its own time: the system's own answer says when.
        for (DWORD start = GetTickCount(); !(keyWaiting = GetInputState()) && GetTickCount() - start < 2000;) Sleep(10);
    }
    ASSERT_TRUE(keyWaiting) << "no key press reached this thread's queue";
    EXPECT_TRUE(runtime::CallGetInputState()) << "user32's GetInputState sees the key press, the binding does not";
    EXPECT_TRUE(GetInputState()) << "asking took the key press away";

    DrainMessages();
    EXPECT_FALSE(GetInputState());
    EXPECT_FALSE(runtime::CallGetInputState());
    DestroyWindow(w);
}

// ---------------------------------------------------------------------------------------------
class Shortcut : public testing::Test {
protected:
    static void SetUpTestSuite() { CoInitialize(nullptr); }
    static uint32_t ShowCommandOf(const Text& lnk) {
        std::string bytes = ReadAll(lnk);
        uint32_t show = 0;
        if (bytes.size() >= 0x40) memcpy(&show, bytes.data() + 0x3C, 4);
        return show;
    }
};

TEST_F(Shortcut, LnkAddedOnlyWhenTheLastComponentHasNoDot) {
    Text dir = Scratch();
    CreateDirectoryA((dir + "a.b").c_str(), nullptr);
    Text target = dir + "target.exe";
    Put(target, "MZ");
    struct Case {
        Text name, file;
    };
    const std::vector<Case> cases = {
        {dir + "Quorvane", dir + "Quorvane.lnk"},
        {dir + "Named.link", dir + "Named.link"},
        {dir + "a.b\\Quorvane", dir + "a.b\\Quorvane.lnk"},  // a dot in a folder does not count
        {dir + "v1.淺", dir + "v1.淺"},  // "淺" is 9C 5C: its trail byte ends no folder
    };
    for (const Case& c : cases) {
        DeleteFileA(c.file.c_str());
        EXPECT_TRUE(runtime::CreateShortcut(c.name, target)) << c.name;
        EXPECT_NE(GetFileAttributesA(c.file.c_str()), INVALID_FILE_ATTRIBUTES) << c.file;
        EXPECT_EQ(ShowCommandOf(c.file), static_cast<uint32_t>(SW_SHOW)) << c.file;
    }
}

TEST_F(Shortcut, LinkPathOverMaxPathIsRefused) {
    Text dir = Scratch();
    Text name = dir + Text(MAX_PATH - dir.size() - 4, 'q');  // + ".lnk" + terminator = 261
    EXPECT_FALSE(runtime::CreateShortcut(name, "C:\\x.exe"));
    Text fits = dir + Text(MAX_PATH - dir.size() - 5, 'q');
    // 260 with its terminator is still a valid path length (whether the file system takes a
    // name this long is its own business, so only the refusal above is asserted).
    runtime::CreateShortcut(fits, "C:\\x.exe");
}

// ---------------------------------------------------------------------------------------------
// The walk by characters of code page 936, in both forms: where each character ends.
struct WalkRow {
    const char* name;
    Text text;
    std::vector<size_t> ends;
};

void PrintTo(const WalkRow& row, std::ostream* os) { *os << row.name; }

class NextChar : public testing::TestWithParam<WalkRow> {};

TEST_P(NextChar, EndsOfEachCharacterAndNothingPastTheText) {
    const WalkRow& row = GetParam();
    std::vector<size_t> byOffset;
    for (size_t at = 0; at < row.text.size();) {
        at = runtime::NextChar(row.text, at);
        byOffset.push_back(at);
    }
    EXPECT_EQ(byOffset, row.ends);
    EXPECT_EQ(runtime::NextChar(row.text, row.text.size()), row.text.size());

    const char* begin = row.text.c_str();
    const char* end = begin + row.text.size();
    std::vector<size_t> byPointer;
    for (const char* p = begin; *p && p < end;) {
        p = runtime::NextChar(p);
        byPointer.push_back(static_cast<size_t>(p - begin));
    }
    EXPECT_EQ(byPointer, row.ends);
    EXPECT_EQ(runtime::NextChar(end), end);
}

INSTANTIATE_TEST_SUITE_P(
    Runtime, NextChar,
    testing::Values(
        WalkRow{"Ascii", "C:\\a", {1, 2, 3, 4}},
        WalkRow{"PairWithBackslashTrail", "\x9C\x5C\\x", {2, 3, 4}},  // "淺\x"
        WalkRow{"EuroByteIsOneCharacter", "\x80\\", {1, 2}},         // 0x80 leads nothing in 936
        WalkRow{"LeadByteAtTheEnd", "a\x9C", {1, 2}},
        WalkRow{"Empty", "", {}}),
    [](const testing::TestParamInfo<WalkRow>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
TEST(RunProgram, ApplicationNameIsStartedWithoutSearchingPrefixes) {
    // "<dir>\a b\prog.exe" unquoted: without a program name the system tries "<dir>\a.exe" with
    // the argument "b\prog.exe" first.
    std::wstring wdir = probe::ScratchFolder(L"run");
    Text dir = runtime::Narrow(wdir) + "\\";
    CreateDirectoryA((dir + "a b").c_str(), nullptr);
    Text probeExe = runtime::Narrow(probe::ExeFolder()) + "\\rt_probe.exe";
    ASSERT_TRUE(CopyFileA(probeExe.c_str(), (dir + "a.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(probeExe.c_str(), (dir + "a b\\prog.exe").c_str(), FALSE));
    SetEnvironmentVariableW(L"QV_PROBE_MODE", L"whoami");
    SetEnvironmentVariableW(L"QV_PROBE_DIR", wdir.c_str());
    Text line = dir + "a b\\prog.exe";

    struct Case {
        Text applicationName, started;
    };
    for (const Case& c : {Case{line, line}, Case{"", dir + "a.exe"}}) {
        DeleteFileW((wdir + L"\\whoami.txt").c_str());
        EXPECT_TRUE(runtime::RunProgram(line, true, SW_SHOWNORMAL, c.applicationName));
        std::vector<std::string> who = probe::Lines(wdir, L"whoami.txt");
        ASSERT_EQ(who.size(), 1u) << c.applicationName;
        EXPECT_EQ(lstrcmpiA(who[0].c_str(), c.started.c_str()), 0) << who[0];
    }
    EXPECT_FALSE(runtime::RunProgram(dir + "missing.exe"));
}

}  // namespace

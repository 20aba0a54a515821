// The finish handler. It ends the process, so every case runs it in a child: this test program
// started again on the real installer window with the one test FinishChild.Scenario. What the
// handler starts is observed through stand-ins: copies of this program named like the product
// (and like a planted "D:\Program.exe"), and one registered as the web browser, each of which
// only appends a line about itself to a log and ends. The child's desktop and browser are set
// for the child alone, through registry keys of its own: nothing of the machine's is changed.
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "install_steps.h"
#include "installer_test_support.h"

// The forum address, as the build gives it to the installer (the CMake cache variable).
#ifndef QV_FORUM_URL
#error "QV_FORUM_URL: the build passes the installer's forum address to this test"
#endif

namespace {

using runtime::Text;

const Text kForumAddress = QV_FORUM_URL;

// ---------------------------------------------------------------------------------------------
// Stand-in mode: decided before main, from nothing but Win32, so no other part of the program
// needs to be ready. A stand-in writes "name|command line|current folder|creation time|lnk|
// process id" to the log named by QV_STANDIN_LOG and ends with 0.

Text Env(const char* name) {
    char value[2048];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n && n < sizeof value ? Text(value, n) : Text();
}

[[maybe_unused]] const bool kIsStandIn = [] {
    char module[MAX_PATH];
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    const char* base = module;
    for (const char* p = module; *p; p++)
        if (*p == '\\') base = p + 1;
    if (lstrcmpiA(base, "Brannoch.exe") != 0 && lstrcmpiA(base, "Program.exe") != 0 &&
        lstrcmpiA(base, "Forum.exe") != 0)
        return false;
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    Text lnk = Env("QV_STANDIN_LNK");
    Text line = Text(base) + "|" + GetCommandLineA() + "|" + folder + "|" +
                std::to_string((uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime) + "|" +
                (!lnk.empty() && GetFileAttributesA(lnk.c_str()) != INVALID_FILE_ATTRIBUTES ? "lnk" : "nolnk") + "|" +
                std::to_string(GetCurrentProcessId()) + "\r\n";
    HANDLE log = CreateFileA(Env("QV_STANDIN_LOG").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, 0, nullptr);
    DWORD written;
    ::WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(log);
    ExitProcess(0);
}();

struct StandInRun {
    Text name, commandLine, folder;
    uint64_t created = 0;
    bool lnkExisted = false;
    DWORD processId = 0;
};

std::vector<StandInRun> ReadStandInLog(const Text& path) {
    std::vector<StandInRun> runs;
    for (const Text& line : qvtest::SplitLines(qvtest::ReadFile(path))) {
        std::vector<Text> f;
        size_t start = 0;
        for (size_t at; (at = line.find('|', start)) != Text::npos; start = at + 1) f.push_back(line.substr(start, at - start));
        f.push_back(line.substr(start));
        if (f.size() == 6)
            runs.push_back({f[0], f[1], f[2], std::stoull(f[3]), f[4] == "lnk", static_cast<DWORD>(std::stoul(f[5]))});
    }
    return runs;
}

// ---------------------------------------------------------------------------------------------
// Child mode: the real window loaded, the boxes ticked in the order given, the path box set,
// then Finish. Only runs when the parent asks for it.

const char* kUserShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const Text kTestKey = "Software\\QvFinishTest";  // under HKEY_CURRENT_USER, one key per child

Text ChildKey(DWORD processId) { return kTestKey + "\\" + std::to_string(processId); }

void SetString(HKEY root, const Text& key, const char* name, const Text& value) {
    HKEY h;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS) << key;
    RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
    RegCloseKey(h);
}

void Redirect(HKEY predefined, const Text& key) {
    HKEY h;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS) << key;
    ASSERT_EQ(RegOverridePredefKey(predefined, h), ERROR_SUCCESS);
    RegCloseKey(h);
}

// Every test sees a desktop and a web browser of its own: for this process only, the classes
// root is redirected to a key that names `browser` as the program for http and https
// addresses, and the user's registry to one that names `desktop` as the desktop folder.
void UsePrivateDesktopAndBrowser(const Text& desktop, const Text& browser) {
    const Text base = ChildKey(GetCurrentProcessId());
    for (const char* scheme : {"https", "http"}) {
        SetString(HKEY_CURRENT_USER, base + "\\Classes\\" + scheme, "URL Protocol", "");
        SetString(HKEY_CURRENT_USER, base + "\\Classes\\" + scheme + "\\shell\\open\\command", nullptr,
                  "\"" + browser + "\" \"%1\"");
    }
    SetString(HKEY_CURRENT_USER, base + "\\" + kUserShellFolders, "Desktop", desktop);
    Redirect(HKEY_CLASSES_ROOT, base + "\\Classes");
    Redirect(HKEY_CURRENT_USER, base);
}

TEST(FinishChild, Scenario) {
    if (Env("QV_FINISH_CHILD").empty()) GTEST_SKIP() << "run by the finish tests in a child process";
    qvtest::LoadInstallerWindow();
    using namespace installer;
    for (int box : {选择框EX2, 选择框EX4, 选择框EX5}) qvtest::Write(box, 10, 0);
    // Ticked one at a time in the parent's order, as the user's clicks would.
    for (char c : Env("QV_TICK_ORDER")) {
        if (c == 's') qvtest::Write(选择框EX2, 10, 1);
        if (c == 'w') qvtest::Write(选择框EX4, 10, 1);
        if (c == 'p') qvtest::Write(选择框EX5, 10, 1);
    }
    qvtest::Write(编辑框EX1, 8, Env("QV_PATH_BOX") == "<empty>" ? Text() : Env("QV_PATH_BOX"));
    UsePrivateDesktopAndBrowser(Env("QV_DESKTOP"), Env("QV_BROWSER"));
    if (HasFatalFailure()) ExitProcess(98);
    OnFinishClicked();
    ADD_FAILURE() << "OnFinishClicked returned";
    ExitProcess(99);
}

// ---------------------------------------------------------------------------------------------
// Parent side.

Text ThisProgram() {
    char module[MAX_PATH];
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    return module;
}

bool CopyProgramTo(const Text& path) {
    qvtest::MakeFolders(path.substr(0, path.rfind('\\')));
    return CopyFileA(ThisProgram().c_str(), path.c_str(), FALSE) != 0;
}

// Removes a child's registry keys when the child is over, whatever became of it.
struct ChildKeyRemover {
    DWORD processId;
    ~ChildKeyRemover() {
        RegDeleteTreeA(HKEY_CURRENT_USER, ChildKey(processId).c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey.c_str());  // only once no other child uses it
    }
};

struct ChildResult {
    DWORD exitCode = 0xDEAD;
    std::vector<StandInRun> runs;
};

struct LinkInfo {
    bool exists = false;
    Text path, arguments, folder, description, icon;
    uint32_t showCommand = 0;
};

LinkInfo ReadLink(const Text& file) {
    LinkInfo info;
    std::string bytes = qvtest::ReadFile(file);
    info.exists = bytes.size() >= 0x40;
    if (!info.exists) return info;
    // Read from the file: IShellLinkA::GetShowCmd after Load says 1 under Wine whatever is stored.
    info.showCommand = uint8_t(bytes[0x3C]) | uint8_t(bytes[0x3D]) << 8 | uint8_t(bytes[0x3E]) << 16 |
                       uint32_t(uint8_t(bytes[0x3F])) << 24;
    IShellLinkA* link = nullptr;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
        SUCCEEDED(persist->Load(runtime::Widen(file).c_str(), STGM_READ))) {
        char text[MAX_PATH * 2] = {0};
        int icon = 0;
        link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
        info.path = text;
        text[0] = 0;
        link->GetArguments(text, sizeof text);
        info.arguments = text;
        text[0] = 0;
        link->GetWorkingDirectory(text, sizeof text);
        info.folder = text;
        text[0] = 0;
        link->GetDescription(text, sizeof text);
        info.description = text;
        text[0] = 0;
        link->GetIconLocation(text, sizeof text, &icon);
        info.icon = text;
    }
    if (persist) persist->Release();
    if (link) link->Release();
    return info;
}

class Finish : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitialize(nullptr); }
    void SetUp() override {
        qvtest::RemoveTree(kWork);
        qvtest::MakeFolders(Desktop());
    }
    void TearDown() override { qvtest::RemoveTreeWhenFree(kWork); }

    // The child's desktop, one of the test's own, so the shortcut never meets another test's.
    Text Profile() const { return kWork + "\\profile\\" + profileName_; }
    Text Desktop() const { return Profile() + "\\Desktop"; }
    Text Link() const { return Desktop() + "\\Quorvane.lnk"; }

    // Places a stand-in product (or a planted program) in the test's own folder.
    void PlaceStandIn(const Text& relative) { ASSERT_TRUE(CopyProgramTo(kWork + "\\" + relative)) << relative; }

    // Runs Finish in a child started from D:, so the root of its current drive is D:\.
    // `expectedRuns` stand-ins are waited for (they start on their own time); where none is
    // expected, a moment is left for a wrongly started one to show itself.
    ChildResult RunFinish(const Text& tickOrder, const Text& pathBox, size_t expectedRuns = 0) {
        const Text child = kWork + "\\child.exe", log = kWork + "\\standin.log";
        EXPECT_TRUE(CopyProgramTo(child));
        // The browser stand-in is there whether or not the page is ticked: a page opened
        // unasked shows itself in the log.
        EXPECT_TRUE(CopyProgramTo(Browser()));
        SetEnvironmentVariableA("QV_BROWSER", Browser().c_str());
        SetEnvironmentVariableA("QV_DESKTOP", Desktop().c_str());
        SetEnvironmentVariableA("QV_FINISH_CHILD", "1");
        SetEnvironmentVariableA("QV_TICK_ORDER", tickOrder.c_str());
        SetEnvironmentVariableA("QV_PATH_BOX", pathBox.empty() ? "<empty>" : pathBox.c_str());
        SetEnvironmentVariableA("QV_STANDIN_LOG", log.c_str());
        SetEnvironmentVariableA("QV_STANDIN_LNK", Link().c_str());
        Text commandLine = "\"" + child + "\" --gtest_filter=FinishChild.Scenario";
        STARTUPINFOA si = {sizeof si};
        PROCESS_INFORMATION pi = {};
        ChildResult result;
        BOOL started = CreateProcessA(child.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &si, &pi);
        SetEnvironmentVariableA("QV_FINISH_CHILD", nullptr);
        EXPECT_TRUE(started);
        if (!started) return result;
        {
            ChildKeyRemover keys{pi.dwProcessId};
            if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
                ADD_FAILURE() << "the child did not end";
                TerminateProcess(pi.hProcess, 1);
                WaitForSingleObject(pi.hProcess, 5000);
            }
            GetExitCodeProcess(pi.hProcess, &result.exitCode);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        DWORD start = GetTickCount();
        do {
            Sleep(100);
            result.runs = ReadStandInLog(log);
        } while (GetTickCount() - start < (expectedRuns ? 20000u : 1500u) &&
                 (expectedRuns == 0 || result.runs.size() < expectedRuns));
        if (expectedRuns) Sleep(300);  // room for one more than expected to show itself
        result.runs = ReadStandInLog(log);
        // Every stand-in has ended before the test goes on: none holds the test's folder.
        for (const StandInRun& run : result.runs) {
            if (HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, run.processId)) {
                WaitForSingleObject(h, 10000);
                CloseHandle(h);
            }
        }
        return result;
    }

    static const StandInRun* Find(const ChildResult& r, const Text& name) {
        for (const StandInRun& run : r.runs)
            if (run.name == name) return &run;
        return nullptr;
    }

    Text Browser() const { return kWork + "\\browser\\Forum.exe"; }

    const Text kWork = "D:\\qv_finish_" + std::to_string(GetCurrentProcessId());
    Text profileName_ = "user";
};

TEST_F(Finish, NothingTickedEndsAtOnceWithZero) {
    PlaceStandIn("Program Files\\Quorvane\\Brannoch.exe");
    ChildResult r = RunFinish("", kWork + "\\Program Files");
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_TRUE(r.runs.empty());
    EXPECT_FALSE(qvtest::Exists(Link()));
}

// Ticked last to first: the actions still come shortcut, page, product. The product is the
// real one, never a program planted where the unquoted path breaks at its space (as
// "D:\Program.exe" would be for the default folder), and it gets the command line as it stands.
TEST_F(Finish, AllTickedRunInTheOrderShortcutPageProduct) {
    PlaceStandIn("Program Files\\Quorvane\\Brannoch.exe");
    PlaceStandIn("Program.exe");
    ChildResult r = RunFinish("pws", kWork + "\\Program Files", 2);
    EXPECT_EQ(r.exitCode, 0u);

    const StandInRun* page = Find(r, "Forum.exe");
    const StandInRun* product = Find(r, "Brannoch.exe");
    ASSERT_NE(page, nullptr) << "the forum page was not opened";
    ASSERT_NE(product, nullptr) << "the product was not started";
    EXPECT_EQ(Find(r, "Program.exe"), nullptr) << "the planted Program.exe ran";
    EXPECT_TRUE(page->lnkExisted) << "the page opened before the shortcut was written";
    EXPECT_TRUE(product->lnkExisted);
    EXPECT_LT(page->created, product->created) << "the product started before the page";
    // The browser's command line is its registered one, "program" "%1", with the address.
    EXPECT_EQ(page->commandLine, "\"" + Browser() + "\" \"" + kForumAddress + "\"");
    EXPECT_EQ(product->commandLine, kWork + "\\Program Files\\Quorvane\\Brannoch.exe");
    EXPECT_EQ(product->folder, kWork) << "the product inherits the installer's own folder";
}

struct LinkCase {
    const char* what;
    Text pathBox;
    Text target;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.what; }

class FinishShortcut : public Finish, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(FinishShortcut, PointsAtTheProductWithShowCommand5AndNothingElse) {
    const LinkCase& c = GetParam();
    ChildResult r = RunFinish("s", c.pathBox);
    EXPECT_EQ(r.exitCode, 0u);
    LinkInfo link = ReadLink(Link());
    ASSERT_TRUE(link.exists) << Link();
    EXPECT_EQ(link.path, c.target);
    EXPECT_EQ(link.showCommand, 5u);
    EXPECT_EQ(link.arguments, "");
    EXPECT_EQ(link.folder, "");
    EXPECT_EQ(link.description, "");
    EXPECT_EQ(link.icon, "");
    EXPECT_TRUE(r.runs.empty()) << "only the shortcut was ticked";
}

// The shell-link object resolves the path it is given: a doubled separator collapses and a
// path without a drive takes the current one (the child runs from D:). The command line keeps
// both as they stand (FinishStart below).
const std::vector<LinkCase> kLinkCases = {
    {"default folder", "D:\\Program Files", "D:\\Program Files\\Quorvane\\Brannoch.exe"},
    {"drive root", "D:\\", "D:\\Quorvane\\Brannoch.exe"},
    {"empty path box", "", "D:\\Quorvane\\Brannoch.exe"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FinishShortcut, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return qvtest::RowName(kLinkCases, info.index); });

// The command line is the box text and the product path as they stand, a doubled separator or
// no drive included; an empty box means the root of the installer's own drive.
struct StartCase {
    const char* what;
    Text pathBox;
    Text product;  // where the stand-in is placed
    Text commandLine;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.what; }

class FinishStart : public Finish, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FinishStart, StartsTheProductFromTheCommandLineAsItStands) {
    const StartCase& c = GetParam();
    // D:\Quorvane is shared with other tests: placed and removed again under the lock.
    qvtest::CrossProcessLock lock(qvtest::kDriveRootLock);
    struct RemoveAfter {
        ~RemoveAfter() { qvtest::RemoveTreeWhenFree("D:\\Quorvane"); }
    } removeAfter;
    ASSERT_TRUE(CopyProgramTo(c.product));
    ChildResult r = RunFinish("p", c.pathBox, 1);
    EXPECT_EQ(r.exitCode, 0u);
    const StandInRun* product = Find(r, "Brannoch.exe");
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->commandLine, c.commandLine);
    EXPECT_FALSE(product->lnkExisted);
}

const std::vector<StartCase> kStartCases = {
    {"drive root", "D:\\", "D:\\Quorvane\\Brannoch.exe", "D:\\\\Quorvane\\Brannoch.exe"},
    {"empty path box", "", "D:\\Quorvane\\Brannoch.exe", "\\Quorvane\\Brannoch.exe"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FinishStart, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return qvtest::RowName(kStartCases, info.index); });

// A user name with a dot puts a '.' into the desktop path: the link still gets ".lnk".
TEST_F(Finish, ADesktopPathWithADotStillGetsTheLnkExtension) {
    profileName_ = "first.last";
    qvtest::MakeFolders(Desktop());
    ChildResult r = RunFinish("s", "D:\\Program Files");
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_TRUE(qvtest::Exists(Desktop() + "\\Quorvane.lnk"));
    EXPECT_FALSE(qvtest::Exists(Desktop() + "\\Quorvane"));
}

TEST_F(Finish, RunTickedWithTheProductMissingStillEndsWithZero) {
    ChildResult r = RunFinish("p", kWork + "\\nothing installed");
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_TRUE(r.runs.empty());
}

}  // namespace

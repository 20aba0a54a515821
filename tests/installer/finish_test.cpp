// The finish handler. It ends the process, so every case runs it in a child: this test program
// started again on the real installer window with the one test FinishChild.Scenario. What the
// handler starts is observed through stand-ins: copies of this program named like the product
// (and like a planted "D:\Program.exe"), and one registered as the web browser, each of which
// only appends a line about itself to a log and ends.
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>

#include "install_steps.h"
#include "installer_test_support.h"

namespace {

using runtime::Text;

// ---------------------------------------------------------------------------------------------
// Stand-in mode: decided before main, from nothing but Win32, so no other part of the program
// needs to be ready. A stand-in writes "name|command line|current folder|creation time|lnk" to
// the log named by QV_STANDIN_LOG and ends with 0.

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
                (!lnk.empty() && GetFileAttributesA(lnk.c_str()) != INVALID_FILE_ATTRIBUTES ? "lnk" : "nolnk") +
                "\r\n";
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
};

std::vector<StandInRun> ReadStandInLog(const Text& path) {
    std::vector<StandInRun> runs;
    for (const Text& line : qvtest::SplitLines(qvtest::ReadFile(path))) {
        std::vector<Text> f;
        size_t start = 0;
        for (size_t at; (at = line.find('|', start)) != Text::npos; start = at + 1) f.push_back(line.substr(start, at - start));
        f.push_back(line.substr(start));
        if (f.size() == 5) runs.push_back({f[0], f[1], f[2], std::stoull(f[3]), f[4] == "lnk"});
    }
    return runs;
}

// ---------------------------------------------------------------------------------------------
// Child mode: the real window loaded, the boxes ticked in the order given, the path box set,
// then Finish. Only runs when the parent asks for it.

const char* kUserShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Every test sees a desktop of its own: the user's registry is redirected, for this process
// only, to a key that names `desktop` as the desktop folder.
void UsePrivateDesktop(const Text& desktop) {
    Text base = "Software\\QvFinishTest\\" + std::to_string(GetCurrentProcessId());
    HKEY folders, root;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (base + "\\" + kUserShellFolders).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &folders, nullptr), ERROR_SUCCESS);
    RegSetValueExA(folders, "Desktop", 0, REG_SZ, reinterpret_cast<const BYTE*>(desktop.c_str()),
                   static_cast<DWORD>(desktop.size() + 1));
    RegCloseKey(folders);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, base.c_str(), 0, KEY_ALL_ACCESS, &root), ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, root), ERROR_SUCCESS);
    RegCloseKey(root);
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
    UsePrivateDesktop(Env("QV_DESKTOP"));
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

// The web page opens through the shell's https and http handlers: point both at a stand-in.
class BrowserStandIn {
public:
    explicit BrowserStandIn(const Text& exe) {
        for (const char* scheme : {"https", "http"}) {
            Text key = Text("Software\\Classes\\") + scheme + "\\shell\\open\\command";
            HKEY h;
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr))
                continue;
            char old[1024];
            DWORD size = sizeof old, type = 0;
            bool had = RegQueryValueExA(h, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == 0;
            saved_.push_back({key, had ? Text(old, size ? size - 1 : 0) : Text(), had});
            Text command = "\"" + exe + "\" \"%1\"";
            RegSetValueExA(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                           static_cast<DWORD>(command.size() + 1));
            RegCloseKey(h);
        }
    }
    ~BrowserStandIn() {
        for (const Saved& s : saved_) {
            HKEY h;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, s.key.c_str(), 0, KEY_ALL_ACCESS, &h)) continue;
            if (s.had)
                RegSetValueExA(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.value.c_str()),
                               static_cast<DWORD>(s.value.size() + 1));
            else
                RegDeleteValueA(h, nullptr);
            RegCloseKey(h);
        }
    }

private:
    struct Saved {
        Text key, value;
        bool had;
    };
    std::vector<Saved> saved_;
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
    void TearDown() override { qvtest::RemoveTree(kWork); }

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
        // The browser is a machine-wide setting: replaced only where the page is ticked.
        std::unique_ptr<BrowserStandIn> browser;
        if (tickOrder.find('w') != Text::npos) {
            EXPECT_TRUE(CopyProgramTo(kWork + "\\browser\\Forum.exe"));
            browser = std::make_unique<BrowserStandIn>(kWork + "\\browser\\Forum.exe");
        }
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
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
        GetExitCodeProcess(pi.hProcess, &result.exitCode);
        RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\QvFinishTest\\" + std::to_string(pi.dwProcessId)).c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\QvFinishTest");  // only once no other test uses it
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        DWORD start = GetTickCount();
        do {
            Sleep(100);
            result.runs = ReadStandInLog(log);
        } while (GetTickCount() - start < (expectedRuns ? 20000u : 1500u) &&
                 (expectedRuns == 0 || result.runs.size() < expectedRuns));
        if (expectedRuns) Sleep(300);  // room for one more than expected to show itself
        result.runs = ReadStandInLog(log);
        return result;
    }

    static const StandInRun* Find(const ChildResult& r, const Text& name) {
        for (const StandInRun& run : r.runs)
            if (run.name == name) return &run;
        return nullptr;
    }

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
#ifdef QV_FORUM_URL
    EXPECT_TRUE(qvtest::Contains(page->commandLine, QV_FORUM_URL)) << page->commandLine;
#else
    EXPECT_TRUE(qvtest::Contains(page->commandLine, "http")) << page->commandLine;
#endif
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

INSTANTIATE_TEST_SUITE_P(
    Cases, FinishShortcut,
    // The shell-link object resolves the path it is given: a doubled separator collapses and a
    // path without a drive takes the current one (the child runs from D:). The command line
    // keeps both as they stand (FinishStart below).
    ::testing::Values(LinkCase{"default folder", "D:\\Program Files", "D:\\Program Files\\Quorvane\\Brannoch.exe"},
                      LinkCase{"drive root", "D:\\", "D:\\Quorvane\\Brannoch.exe"},
                      LinkCase{"empty path box", "", "D:\\Quorvane\\Brannoch.exe"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return "Case" + std::to_string(info.index); });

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
        ~RemoveAfter() { qvtest::RemoveTree("D:\\Quorvane"); }
    } removeAfter;
    ASSERT_TRUE(CopyProgramTo(c.product));
    ChildResult r = RunFinish("p", c.pathBox, 1);
    EXPECT_EQ(r.exitCode, 0u);
    const StandInRun* product = Find(r, "Brannoch.exe");
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->commandLine, c.commandLine);
    EXPECT_FALSE(product->lnkExisted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinishStart,
    ::testing::Values(StartCase{"drive root", "D:\\", "D:\\Quorvane\\Brannoch.exe", "D:\\\\Quorvane\\Brannoch.exe"},
                      StartCase{"empty path box", "", "D:\\Quorvane\\Brannoch.exe", "\\Quorvane\\Brannoch.exe"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return "Case" + std::to_string(info.index); });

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

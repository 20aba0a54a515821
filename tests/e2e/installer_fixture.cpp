#include "installer_fixture.h"

#include <objbase.h>
#include <shlobj.h>
#include <unzip.h>

#include <algorithm>
#include <map>
#include <set>

namespace e2e {

std::wstring Wide(const std::string& gbk) {
    int n = MultiByteToWideChar(936, 0, gbk.data(), int(gbk.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(936, 0, gbk.data(), int(gbk.size()), &out[0], n);
    return out;
}

std::vector<ArchiveEntry> ReadArchive(const std::string& path) {
    std::vector<ArchiveEntry> entries;
    unzFile zip = unzOpen(path.c_str());
    if (!zip) return entries;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info info{};
        char name[512] = {};
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        ArchiveEntry e;
        e.name = name;
        e.isDir = !e.name.empty() && e.name.back() == '/';
        e.dosDate = info.dosDate;
        if (!e.isDir && unzOpenCurrentFile(zip) == UNZ_OK) {
            e.data.resize(info.uncompressed_size);
            int got = e.data.empty() ? 0 : unzReadCurrentFile(zip, &e.data[0], unsigned(e.data.size()));
            if (got != int(e.data.size())) e.data = "<unreadable>";
            unzCloseCurrentFile(zip);
        }
        entries.push_back(std::move(e));
    }
    unzClose(zip);
    return entries;
}

namespace {

std::string ToBackslashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

std::string TimeText(const FILETIME& ft) {
    SYSTEMTIME st{};
    FileTimeToSystemTime(&ft, &st);
    char buf[64];
    wsprintfA(buf, "%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
              st.wMinute, st.wSecond);
    return buf;
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

void CollectTree(const std::string& folder, const std::string& relative, std::set<std::string>& out) {
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(JoinPath(folder, "*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        std::string rel = relative + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out.insert(rel + "\\");
            CollectTree(JoinPath(folder, name), rel + "\\", out);
        } else {
            out.insert(rel);
        }
    } while (FindNextFileA(find, &fd));
    FindClose(find);
}

}  // namespace

std::vector<std::string> CompareTree(const std::vector<ArchiveEntry>& archive,
                                     const std::string& destination,
                                     const std::string& skipAccessTimeOf) {
    std::vector<std::string> problems;
    std::set<std::string> expected;
    for (const ArchiveEntry& e : archive) {
        std::string rel = ToBackslashes(e.name);
        expected.insert(rel);
        std::string path = JoinPath(destination, rel);
        if (e.isDir) {
            if (!DirExists(path)) problems.push_back("missing folder " + path);
            continue;
        }
        // Times first: reading the bytes could move the access time.
        WIN32_FILE_ATTRIBUTE_DATA ad{};
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &ad)) {
            problems.push_back("missing file " + path);
            continue;
        }
        // Normal attributes: Wine reports every plain file with the archive bit, so only the
        // bits that the extraction must clear count.
        const DWORD notNormal = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
        if (ad.dwFileAttributes & notNormal) {
            char buf[32];
            wsprintfA(buf, "0x%X", unsigned(ad.dwFileAttributes));
            problems.push_back("attributes " + std::string(buf) + " of " + path);
        }
        FILETIME want{};
        DosDateTimeToFileTime(HIWORD(e.dosDate), LOWORD(e.dosDate), &want);  // as UTC, unconverted
        struct { const char* what; FILETIME got; } times[] = {
            {"write", ad.ftLastWriteTime}, {"creation", ad.ftCreationTime}, {"access", ad.ftLastAccessTime}};
        for (const auto& t : times) {
            if (t.what == std::string("access") && !skipAccessTimeOf.empty() &&
                rel.compare(0, skipAccessTimeOf.size(), skipAccessTimeOf) == 0)
                continue;
            if (!SameTime(t.got, want))
                problems.push_back(std::string(t.what) + " time " + TimeText(t.got) + " instead of " +
                                   TimeText(want) + " on " + path);
        }
        std::string bytes;
        if (!ReadWholeFile(path, bytes)) problems.push_back("unreadable " + path);
        else if (bytes != e.data) problems.push_back("content differs: " + path);
    }
    // Nothing beyond the archive under the product's folder.
    std::set<std::string> found;
    CollectTree(JoinPath(destination, "Quorvane"), "Quorvane\\", found);
    for (const std::string& f : found)
        if (!expected.count(f)) problems.push_back("extra " + f);
    return problems;
}

void CountTree(const std::string& folder, int& folders, int& files) {
    std::set<std::string> found;
    CollectTree(folder, "", found);
    folders = files = 0;
    for (const std::string& f : found) (f.back() == '\\' ? folders : files)++;
}

std::string DesktopFolder() {
    char buf[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, buf, CSIDL_DESKTOPDIRECTORY, FALSE);
    return JoinPath(buf, "");
}

Shortcut ReadShortcut(const std::string& linkPath) {
    Shortcut s;
    std::string bytes;
    if (!ReadWholeFile(linkPath, bytes) || bytes.size() < 0x40) return s;
    s.showCommand = *reinterpret_cast<const int32_t*>(&bytes[0x3C]);
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            if (SUCCEEDED(file->Load(Wide(linkPath).c_str(), STGM_READ))) {
                char buf[MAX_PATH * 2];
                int icon = 0;
                auto take = [&](HRESULT hr) { return SUCCEEDED(hr) ? std::string(buf) : std::string(); };
                buf[0] = 0; s.target = take(link->GetPath(buf, sizeof buf, nullptr, SLGP_RAWPATH));
                buf[0] = 0; s.arguments = take(link->GetArguments(buf, sizeof buf));
                buf[0] = 0; s.workingFolder = take(link->GetWorkingDirectory(buf, sizeof buf));
                buf[0] = 0; s.description = take(link->GetDescription(buf, sizeof buf));
                buf[0] = 0; s.iconPath = take(link->GetIconLocation(buf, sizeof buf, &icon));
                s.loaded = true;
            }
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return s;
}

// ---------------------------------------------------------------------------------------------
const std::vector<ArchiveEntry>& InstallerTest::Archive() {
    static const std::vector<ArchiveEntry> archive = ReadArchive(UnixToWindowsPath(kPayloadZipUnix));
    return archive;
}

std::string InstallerTest::SetupFolder() const {
    std::string exe = UnixToWindowsPath(kSetupExeUnix);
    return exe.substr(0, exe.rfind('\\'));
}

void InstallerTest::SetUp() {
    if (kSetupExeUnix.empty()) GTEST_SKIP() << "Quorvane-Setup.exe is not built in this tree";
    // Without a drive D (one test runs so) the scratch goes to C:.
    std::string drive = GetDriveTypeA("D:\\") == DRIVE_NO_ROOT_DIR ? "C:" : "D:";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    scratch_ = drive + "\\e2e\\" + info->test_suite_name() + "." + info->name();
    std::replace(scratch_.begin(), scratch_.end(), '/', '_');
    RemoveTree(scratch_);
    ASSERT_TRUE(MakeDirs(TempFolder())) << scratch_;
    // A test program killed by its time-out leaves its installer behind: end it, so its window
    // cannot stand in front of this test's.
    KillProcessesNamed("Quorvane-Setup.exe");
    KillProcessesNamed("Brannoch.exe");
    RemoveTree(ShortcutPath());
    backdrop_ = std::make_unique<Backdrop>();
}

void InstallerTest::ExpectSameScreen(const Image& a, const Image& b, const std::string& name) {
    int differing = a.CountDifferent(b, 8);
    EXPECT_EQ(differing, 0) << "see " << SaveDifference(a, b, name);
}

void InstallerTest::TearDown() {
    app_.Kill();
    KillProcessesNamed("Brannoch.exe");
    RemoveTree(ShortcutPath());
    backdrop_.reset();
    // A failed test keeps its scratch folder for a look; a passed one leaves nothing.
    if (!HasFailure() && !scratch_.empty()) RemoveTree(scratch_);
    for (const std::string& f : extraFolders_) RemoveTree(f);
}

HWND InstallerTest::Launch(const App::Env& extra) {
    App::Env env = {{"TMP", TempFolder()}, {"TEMP", TempFolder()},
                    {"QV_PRODUCT_REPORT", ProductReport()}};
    env.insert(env.end(), extra.begin(), extra.end());
    ParkMouse();
    if (!app_.Start(UnixToWindowsPath(kSetupExeUnix), scratch_, env)) {
        ADD_FAILURE() << "could not start the installer";
        return nullptr;
    }
    window_ = app_.WaitForWindow(15000);
    if (!window_) {
        ADD_FAILURE() << "the installer shows no window";
        return nullptr;
    }
    // The first composed frame: the background picture makes the window anything but black.
    WaitUntil([&] {
        Image img = CaptureWindow(window_);
        return !img.Empty() && img.CountBright(RECT{0, 0, img.Width(), img.Height()}, 40) > 1000;
    }, 10000);
    welcome_ = Shot();
    return window_;
}

void InstallerTest::ClickAt(int x, int y) {
    ASSERT_TRUE(ClickWindowAt(window_, x, y)) << "the point " << x << "," << y
                                              << " does not show the installer's window";
    ParkMouse();
}

void InstallerTest::TypePath(const std::wstring& text) {
    Click(kPathBox);
    PressKey('A', {VK_CONTROL});
    TypeText(text);
}

bool InstallerTest::WaitChanged(const Image& before, const Area& a, DWORD timeoutMs, Image* now) {
    Image last;
    bool changed = WaitUntil([&] {
        last = CaptureWindow(window_);
        return last.CountDifferentIn(before, a.Rect(), 8) > 0;
    }, timeoutMs);
    if (now) *now = last;
    return changed;
}

std::string InstallerTest::ShortFolder(const std::string& tag) {
    std::string drive = scratch_.substr(0, 2);
    std::string folder = drive + "\\e2e\\" + tag;
    RemoveTree(folder);
    extraFolders_.push_back(folder);
    return folder;
}

HWND InstallerTest::WaitForFolderDialog(DWORD timeoutMs) {
    return FindTopLevelWindow(app_.Pid(), "#32770", timeoutMs);
}

bool InstallerTest::PickScratchFolder(HWND dialog, std::string* note) {
    std::string scratchName = Scratch().substr(Scratch().rfind('\\') + 1);
    if (!ChooseInFolderDialog(dialog, Scratch()[0], {"e2e", scratchName, "picked"}, note)) {
        ClickDialogButton(dialog, IDCANCEL);
        return false;
    }
    if (!ClickDialogButton(dialog, IDOK)) {
        *note = "no OK button";
        return false;
    }
    if (!WaitUntil([&] { return !IsWindow(dialog); }, 5000)) {
        *note = "the dialog stayed open after OK";
        return false;
    }
    return true;
}

void InstallerTest::PressDialogButton(HWND dialog, int id) {
    ASSERT_TRUE(ClickDialogButton(dialog, id)) << "no button " << id;
}

HWND InstallerTest::WaitForMessageBox(DWORD timeoutMs) {
    return FindTopLevelWindow(app_.Pid(), "#32770", timeoutMs);
}

std::string InstallerTest::MessageBoxText(HWND box) {
    std::string all;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char cls[64] = {}, text[2048] = {};
        GetClassNameA(child, cls, sizeof cls);
        if (lstrcmpiA(cls, "Static") != 0) continue;
        GetWindowTextA(child, text, sizeof text);
        all += text;
    }
    return all;
}

void InstallerTest::GoToPage1() {
    Image before = Shot();
    Click(kInstall);
    Image page1;
    ASSERT_TRUE(WaitChanged(before, kSlider, 15000, &page1)) << "page 1 did not open";
}

// ---------------------------------------------------------------------------------------------
namespace {
int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) d += abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return d;
}

// Whether column x of the strip differs on any of its middle rows.
bool ColumnDiffers(const Image& a, const Image& b, const Area& s, int x) {
    for (int y = s.y + s.h / 4; y < s.y + s.h * 3 / 4; ++y)
        if (Distance(a.Raw(x, y), b.Raw(x, y)) > 24) return true;
    return false;
}
}  // namespace

double FirstDifferentColumn(const Image& a, const Image& b, const Area& strip) {
    for (int x = strip.x; x < strip.x + strip.w; ++x)
        if (ColumnDiffers(a, b, strip, x)) return double(x - strip.x) / strip.w;
    return -1;
}

double LastDifferentColumn(const Image& a, const Image& b, const Area& strip) {
    for (int x = strip.x + strip.w - 1; x >= strip.x; --x)
        if (ColumnDiffers(a, b, strip, x)) return double(x - strip.x + 1) / strip.w;
    return -1;
}

double FillFraction(const Image& frame, const Image& full, const Area& bar) {
    // The fill shows the full bar's own colours as far as it reaches; the empty track is far
    // from them.
    int y = bar.CenterY(), filled = 0;
    for (int x = bar.x; x < bar.x + bar.w; ++x)
        if (Distance(frame.Raw(x, y), full.Raw(x, y)) <= 30) ++filled;
    return double(filled) / bar.w;
}

int TextBands(const Image& frame, const Area& area) {
    int bands = 0;
    bool inBand = false;
    for (int y = area.y; y < area.y + area.h; ++y) {
        bool bright = frame.CountBright(RECT{area.x, y, area.x + area.w, y + 1}) > 0;
        if (bright && !inBand) ++bands;
        inBand = bright;
    }
    return bands;
}

}  // namespace e2e

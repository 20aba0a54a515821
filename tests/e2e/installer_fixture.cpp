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
    worker_.End();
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
    window_ = app_.WaitForWindow(30000);
    if (!window_) {
        ADD_FAILURE() << "the installer shows no window";
        return nullptr;
    }
    // The first composed frame: the background picture makes the window anything but black.
    // The window is composed whole before it is shown, so this is the welcome screen; the
    // pointer was parked before the start, so "-" shows its look at rest (TryShot needs it).
    if (!WaitUntil([&] {
            Image img = CaptureWindow(window_);
            return !img.Empty() && img.CountBright(RECT{0, 0, img.Width(), img.Height()}, 40) > 1000;
        }, 20000)) {
        ADD_FAILURE() << "the installer's window was never drawn";
        return nullptr;
    }
    welcome_ = CaptureSettled(window_);
    return window_;
}

bool InstallerTest::TryShot(Image* shot, DWORD timeoutMs) {
    POINT onMinimize = ToScreen(window_, kMinimize.CenterX(), kMinimize.CenterY());
    auto minimizeLooks = [&](bool hot) {
        return WaitUntil([&] {
            *shot = CaptureWindow(window_);
            return !shot->Empty() && (shot->CountDifferentIn(welcome_, kMinimize.Rect(), 8) > 0) == hot;
        }, timeoutMs);
    };
    // "-" at rest first: a hover look still on screen from before would prove nothing.
    bool answered =
        WaitUntil([&] { return GetAncestor(WindowFromPoint(onMinimize), GA_ROOT) == window_; }, timeoutMs) &&
        minimizeLooks(false);
    if (answered) {
        MoveMouse(onMinimize);
        answered = minimizeLooks(true);
        MoveMouse(ToScreen(window_, kDragPoint.x, kDragPoint.y));
        answered = minimizeLooks(false) && answered;
    }
    ParkMouse();
    if (!answered) *shot = CaptureWindow(window_);
    return answered;
}

Image InstallerTest::Shot() {
    Image shot;
    EXPECT_TRUE(TryShot(&shot)) << "the window did not show the pointer on \"-\"; "
                                << DescribePoint(ToScreen(window_, kMinimize.CenterX(), kMinimize.CenterY()), window_);
    return shot;
}

void InstallerTest::ClickAt(int x, int y) {
    std::string why;
    ASSERT_TRUE(ClickWindowAt(window_, x, y, &why)) << "the point " << x << "," << y
                                                    << " does not show the installer's window: " << why;
    ParkMouse();
}

void InstallerTest::TypePath(const std::wstring& text) {
    Click(kPathBox);
    // The keys go where the click has sent the focus only if the window is the foreground one
    // when they are sent; the click makes it so (after a dialog, say) once it has been handled.
    ASSERT_TRUE(WaitForeground(window_)) << "the installer's window does not take the keyboard";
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
    if (!ClickDialogButton(dialog, IDOK, note)) return false;
    if (!WaitUntil([&] { return !IsWindow(dialog); }, 10000)) {
        *note = "the dialog stayed open after OK";
        return false;
    }
    return true;
}

void InstallerTest::PressDialogButton(HWND dialog, int id) {
    std::string why;
    ASSERT_TRUE(ClickDialogButton(dialog, id, &why)) << "no click on button " << id << ": " << why;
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
    page1_ = Shot();
}

Screen InstallerTest::ScreenOf(const Image& frame) const {
    if (page1_.Empty() || frame.Width() != page1_.Width() || frame.Height() != page1_.Height())
        return Screen::Other;
    auto asOnPage1 = [&](const Area& a) { return frame.CountDifferentIn(page1_, a.Rect(), 8) == 0; };
    // Every page shows the same step names in the same place; the welcome screen shows none,
    // and neither does a frame composed after page 2 was hidden and before page 3 was shown.
    if (!asOnPage1(kStepText)) return Screen::Other;
    if (asOnPage1(kPathLabel)) return Screen::Page1;
    if (!asOnPage1(kBarStart)) return Screen::Page2;
    if (!asOnPage1(kFinish)) return Screen::Page3;
    return Screen::Other;
}

void InstallerTest::ClickNext() {
    worker_.Begin(app_.Pid());
    Click(kNext);
}

int InstallerTest::LargeEntryIn(int from, int before) {
    // Half a megabyte takes dozens of writes: long enough for the watcher to see the file
    // appear and hold the worker while it is still writing it.
    for (int i = std::max(from, 0); i < before && i < int(Archive().size()); ++i)
        if (!Archive()[size_t(i)].isDir && Archive()[size_t(i)].data.size() >= 512 * 1024) return i;
    return -1;
}

HoldPoint InstallerTest::Between(int value, int nextValue) {
    int first = EntryBefore(value) + 1, before = EntryBefore(nextValue);
    int large = LargeEntryIn(first, before);
    return HoldPoint{large >= 0 ? large : first, before};
}

int InstallerTest::EntryBefore(int value) {
    const int n = int(Archive().size());
    if (value >= 100) return n - 1;
    // The extraction's own arithmetic: the quotient in double precision, times 100, truncated.
    for (int i = 0; i < n; ++i)
        if (int(double(i) / double(n) * 100.0) == value) return i;
    return -1;
}

std::string InstallerTest::EntryPath(const std::string& dest, int entry) {
    const ArchiveEntry& e = Archive().at(size_t(entry));
    std::string name = ToBackslashes(e.name);
    if (e.isDir && !name.empty()) name.pop_back();  // the "/" that ends a folder's name
    return JoinPath(dest, name);
}

std::vector<const Frame*> Recording::Of(Screen s) const {
    std::vector<const Frame*> out;
    for (const Frame& f : frames)
        if (f.screen == s) out.push_back(&f);
    return out;
}

std::vector<const Frame*> Recording::Held() const {
    std::vector<const Frame*> out;
    for (const Frame& f : frames)
        if (f.held) out.push_back(&f);
    return out;
}

Recording InstallerTest::NextAndRecord(const std::string& dest, const std::vector<HoldPoint>& holds,
                                       Until until, DWORD timeoutMs) {
    Recording rec;
    if (page1_.Empty()) {
        ADD_FAILURE() << "no frame of page 1 to tell the screens apart by";
        return rec;
    }
    const std::string lastEntry = EntryPath(dest, int(Archive().size()) - 1);
    auto onDisk = [](const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
    size_t hold = 0;
    ClickNext();
    const double start = NowMs();
    if (!holds.empty()) worker_.HoldWhenExists(EntryPath(dest, holds[0].onceEntry));
    while (NowMs() - start < timeoutMs) {
        double polledAt = NowMs() - start;
        if (!onDisk(lastEntry)) rec.lastEntryMissingAt = polledAt;
        if (hold < holds.size() && worker_.HoldFailed()) {
            ADD_FAILURE() << "the installer could not be held";
            hold = holds.size();
        }
        if (worker_.Held()) {
            const HoldPoint& h = holds[hold];
            // The worker stands: whatever the window composes now shows where it stands. Held
            // somewhere the window needs too (in a progress event, which holds the window's
            // lock), it keeps the window from answering; then it is let go until it writes the
            // next large file of the stretch, and held again.
            Image shot;
            bool answered = TryShot(&shot, 3000);
            for (int entry = h.onceEntry; !answered;) {
                int written = entry;
                while (written + 1 < h.beforeEntry && onDisk(EntryPath(dest, written + 1))) ++written;
                entry = LargeEntryIn(written + 1, h.beforeEntry);
                if (entry < 0) break;
                worker_.Release();
                worker_.HoldWhenExists(EntryPath(dest, entry));
                WaitUntil([&] { return worker_.Held() || worker_.HoldFailed(); }, 30000);
                answered = worker_.Held() && TryShot(&shot, 3000);
            }
            // Looked at only now, when the worker stands for sure: it was held after onceEntry
            // reached the disk, and it has not written beforeEntry, so the shot shows it in between.
            if (onDisk(EntryPath(dest, h.beforeEntry)))
                ADD_FAILURE() << "entry " << h.beforeEntry << " was on disk before the worker could be held";
            else if (!answered)
                ADD_FAILURE() << "the window did not answer while the worker was held after entry " << h.onceEntry;
            else
                rec.frames.push_back(Frame{NowMs() - start, shot, ScreenOf(shot), true});
            worker_.Release();
            if (++hold < holds.size()) worker_.HoldWhenExists(EntryPath(dest, holds[hold].onceEntry));
            continue;
        }
        Image img = CaptureWindow(window_);
        double at = NowMs() - start;
        if (img.Empty()) break;
        Screen screen = ScreenOf(img);
        // Until page 1 has gone, a frame that differs shows a look of Next under the pointer.
        if (rec.frames.empty() && screen == Screen::Page1) continue;
        if (rec.frames.empty() || img.CountDifferent(rec.frames.back().image) != 0)
            rec.frames.push_back(Frame{at, std::move(img), screen, false});
        if (until == Until::Page2 || screen == Screen::Page3) break;
        ::Sleep(5);
    }
    worker_.Release();
    return rec;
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

int LastBandBottom(const Image& frame, const Area& area) {
    int bottom = area.y;
    for (int y = area.y; y < area.y + area.h; ++y)
        if (frame.CountBright(RECT{area.x, y, area.x + area.w, y + 1}) > 0) bottom = y + 1;
    return bottom;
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

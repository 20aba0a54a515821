/*
 * Implements the end-to-end test harness: polling waits that keep pumping this thread's messages,
 * file helpers on code page 936 byte paths, starting and watching a child program, and input sent
 * through SendInput. Clicks go through ClickWhereShown, which waits until hit testing at the point
 * reaches the target before ClickAt sends the press and release. RemoteTree lends a block of
 * memory in the tree's process, so tree view messages that take pointers can be answered across
 * processes. LaterThreads runs a watcher thread that shares holdPath_ and held_ with the test
 * thread under mutex_, and it only acts once Begin has started that watcher. Image keeps captured
 * pixels as 0x00RRGGBB: CaptureRect fills them, the comparisons read them and SaveBmp writes them
 * out.
 */
#include "harness.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace e2e {

namespace {

// Owns one kernel handle.
struct Handle {
    // Either nullptr or INVALID_HANDLE_VALUE means no handle. CreateFile reports failure with the
    // latter and OpenProcess with the former, so both checks are needed.
    HANDLE h = nullptr;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() { if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h); }
    // Copying is deleted so that exactly one owner closes the handle.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Valid() const { return h && h != INVALID_HANDLE_VALUE; }
};

// Drains every queued message of this thread without blocking, so windows the test itself owns,
// such as the Backdrop, keep painting while it waits.
void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// The cast to unsigned char matters: bytes of code page 936 characters are negative as char, and
// passing a negative value to toupper is undefined.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// The environment of this process with changes; "" removes a variable. Names compare without
// case, as Windows does; the block is sorted, as CreateProcess expects.
std::string BuildEnvironment(const App::Env& changes) {
    // Keys are upper-cased names, so names differing only in case collapse to one entry. The map's
    // order also gives the sorted block.
    std::map<std::string, std::pair<std::string, std::string>> vars;  // upper name -> name, value
    if (char* block = GetEnvironmentStringsA()) {
        // The block is a run of NUL-terminated strings ended by an empty one, so p steps past each
        // terminator until it reaches that empty string.
        for (const char* p = block; *p; p += strlen(p) + 1) {
            std::string entry(p);
            // The search starts at 1 so the leading '=' of drive entries is not taken as the
            // separator: "=C:=C:\x" gives the name "=C:".
            size_t eq = entry.find('=', 1);  // "=C:=C:\..." entries start with '='
            if (eq == std::string::npos) continue;
            std::string name = entry.substr(0, eq);
            vars[Upper(name)] = {name, entry.substr(eq + 1)};
        }
        FreeEnvironmentStringsA(block);
    }
    for (const auto& [name, value] : changes) {
        // An empty value deletes the variable. A non-empty one replaces any entry with the same
        // name in any case, and the block then takes the change's spelling.
        if (value.empty()) vars.erase(Upper(name));
        else vars[Upper(name)] = {name, value};
    }
    std::string out;
    for (const auto& [key, nv] : vars) {
        out += nv.first + "=" + nv.second;
        out.push_back('\0');
    }
    // This second NUL, after the last entry's own, ends the block.
    out.push_back('\0');
    return out;
}

// Zero-initialised, so dx and dy are 0 and a plain MOUSEEVENTF_MOVE moves nothing.
INPUT MouseInput(DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    return in;
}

void Send(INPUT in) {
    SendInput(1, &in, sizeof(in));
}

}  // namespace

// cond is checked once more after the deadline, so a condition that became true during the last
// sleep still counts. The unsigned subtraction stays right across a GetTickCount wrap.
bool WaitUntil(const std::function<bool()>& cond, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        if (cond()) return true;
        if (GetTickCount() - start >= timeoutMs) return cond();
        PumpMessages();
        ::Sleep(20);
    }
}

// Hides ::Sleep inside e2e, which is why the system call is named with ::. It pumps messages
// between 10 ms naps, so it can overrun ms by about one nap.
void Sleep(DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        PumpMessages();
        ::Sleep(10);
    }
}

double NowMs() {
    // Computed once per process as counter ticks per millisecond: a 10 MHz counter gives 10000.
    static const double perMs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return double(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / perMs;
}

// ---------------------------------------------------------------------------------------------
std::string UnixToWindowsPath(const std::string& unixPath) {
    // "/home/a/b" becomes "Z:\home\a\b".
    std::string out = "Z:" + unixPath;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // An empty folder yields the bare name.
    if (folder.empty()) return name;
    // A trailing backslash counts as a separator only when the byte before it is not a lead byte.
    // In code page 936 a 0x5C byte can be the second half of a character, and such a folder still
    // gets its own backslash.
    if (folder.back() == '\\' && !IsDBCSLeadByte(static_cast<BYTE>(folder.size() > 1 ? folder[folder.size() - 2] : 0)))
        return folder + name;
    return folder + "\\" + name;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    // Sharing write as well as read lets the test read a file that the program still holds open
    // for writing.
    Handle f(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr));
    if (!f.Valid()) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(f.h, &size)) return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        // ReadFile takes a DWORD count, so reads go in chunks of at most 1 MiB: a 2.5 MiB file
        // takes three calls.
        DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
        // got == 0 means the file ended before the size read earlier. This is treated as failure
        // rather than looping forever.
        if (!ReadFile(f.h, &bytes[done], want, &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    // CREATE_ALWAYS truncates an existing file. The whole buffer goes in one WriteFile, and only a
    // complete write returns true.
    Handle f(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.Valid()) return false;
    DWORD written = 0;
    return WriteFile(f.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

bool FileExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES covers both a missing path and one that cannot be queried.
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirs(const std::string& path) {
    // An empty path counts as already done.
    if (path.empty() || DirExists(path)) return true;
    // Walk by characters so a GBK trail byte 0x5C is never taken for a separator.
    for (const char* p = path.c_str(); *p; p = CharNextA(p)) {
        // Each backslash after the first byte marks a prefix to create.
        if (*p != '\\' || p == path.c_str()) continue;
        std::string prefix(path.c_str(), p);
        // Drive prefixes are skipped: for "C:\a\b" the loop tries "C:" (skipped) and then "C:\a",
        // and the line after the loop creates "C:\a\b".
        if (prefix.size() == 2 && prefix[1] == ':') continue;
        // Failures here are ignored; the final DirExists alone decides the result.
        if (!DirExists(prefix)) CreateDirectoryA(prefix.c_str(), nullptr);
    }
    CreateDirectoryA(path.c_str(), nullptr);
    return DirExists(path);
}

// Recursive delete. Each file's attributes are reset to normal first because DeleteFile fails on
// read-only files. Errors are not reported.
void RemoveTree(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return;
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
        return;
    }
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(JoinPath(path, "*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // "." and ".." are skipped, or the walk would recurse into the same directory or its
            // parent.
            if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..")) continue;
            RemoveTree(JoinPath(path, fd.cFileName));
        } while (FindNextFileA(find, &fd));
        FindClose(find);
    }
    // The directory is emptied first because RemoveDirectory only removes empty directories.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(path.c_str());
}

// ---------------------------------------------------------------------------------------------
bool App::Start(const std::string& exe, const std::string& currentFolder, const Env& env,
                const std::string& arguments) {
    // Kill first, so the handles of any earlier process are closed before pi_ is overwritten.
    Kill();
    // The exe is quoted so a path with spaces stays one argument. arguments are appended as given.
    std::string cmd = "\"" + exe + "\"";
    if (!arguments.empty()) cmd += " " + arguments;
    std::string block = BuildEnvironment(env);
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    window_ = nullptr;
    // &cmd[0] because CreateProcessA may write into its command line buffer. The block is ANSI,
    // since CREATE_UNICODE_ENVIRONMENT is not passed.
    if (!CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, &block[0],
                        currentFolder.empty() ? nullptr : currentFolder.c_str(), &si, &pi_)) {
        // Reset on failure so Running, WaitExit and Kill see no process.
        pi_ = {};
        return false;
    }
    return true;
}

HWND App::WaitForWindow(DWORD timeoutMs) {
    // Without a started process it returns nullptr at once.
    if (!pi_.hProcess) return nullptr;
    WaitUntil([&] {
        auto windows = TopLevelWindows(pi_.dwProcessId);
        // Takes the first visible window in enumeration order. The wait also stops when the
        // process exits, so a program that dies does not cost the full timeout.
        window_ = windows.empty() ? nullptr : windows.front();
        return window_ != nullptr || !Running();
    }, timeoutMs);
    return window_;
}

bool App::Running() const {
    // A zero-timeout wait returns WAIT_TIMEOUT only while the process handle is unsignalled, that
    // is, while the process still runs.
    return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT;
}

bool App::WaitExit(DWORD timeoutMs, DWORD* code) {
    if (!pi_.hProcess) return false;
    bool ended = WaitUntil([&] { return !Running(); }, timeoutMs);
    // *code is written only when the process ended; otherwise it is left untouched.
    if (ended && code) GetExitCodeProcess(pi_.hProcess, code);
    return ended;
}

void App::Kill() {
    if (!pi_.hProcess) return;
    if (Running()) {
        // TerminateProcess returns before the process is gone, so this waits up to 5 s for it to
        // end.
        TerminateProcess(pi_.hProcess, 0xDEAD);
        WaitForSingleObject(pi_.hProcess, 5000);
    }
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
    // After the reset a second Kill, for example from the destructor, does nothing.
    pi_ = {};
    window_ = nullptr;
}

namespace {
// Carried through EnumWindows' LPARAM into CollectWindow.
struct WindowSearch {
    DWORD pid;
    std::vector<HWND> found;
};

// Returns TRUE to continue the enumeration. Hidden windows of the process are left out.
BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lp) {
    auto* s = reinterpret_cast<WindowSearch*>(lp);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == s->pid && IsWindowVisible(hwnd)) s->found.push_back(hwnd);
    return TRUE;
}
}  // namespace

std::vector<HWND> TopLevelWindows(DWORD pid) {
    WindowSearch s{pid, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// An empty className matches the first window found. Class names longer than 255 characters are
// cut when read.
HWND FindTopLevelWindow(DWORD pid, const std::string& className, DWORD timeoutMs) {
    HWND found = nullptr;
    WaitUntil([&] {
        for (HWND w : TopLevelWindows(pid)) {
            char cls[256] = {};
            GetClassNameA(w, cls, sizeof cls);
            if (className.empty() || className == cls) { found = w; return true; }
        }
        return false;
    }, timeoutMs);
    return found;
}

RECT WindowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// Offsets are from the frame's top-left corner, not the client area: a frame at (100,50) with
// x=10, y=5 gives (110,55).
POINT ToScreen(HWND hwnd, int x, int y) {
    RECT r = WindowRect(hwnd);
    return POINT{r.left + x, r.top + y};
}

namespace {
template <typename Fn>
void ForEachProcessNamed(const std::string& exeName, Fn fn) {
    Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap.Valid()) return;
    PROCESSENTRY32 pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL ok = Process32First(snap.h, &pe); ok; ok = Process32Next(snap.h, &pe)) {
        if (lstrcmpiA(pe.szExeFile, exeName.c_str()) == 0) fn(pe.th32ProcessID);
    }
}
}  // namespace

int KillProcessesNamed(const std::string& exeName) {
    int killed = 0;
    ForEachProcessNamed(exeName, [&](DWORD pid) {
        // SYNCHRONIZE is needed for the wait below. Only processes actually terminated are
        // counted.
        Handle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (p.Valid() && TerminateProcess(p.h, 0xDEAD)) {
            WaitForSingleObject(p.h, 5000);
            ++killed;
        }
    });
    return killed;
}

bool ProcessRunning(const std::string& exeName) {
    bool found = false;
    ForEachProcessNamed(exeName, [&](DWORD) { found = true; });
    return found;
}

// The snapshot covers the threads of every process, so they are filtered by owner.
std::vector<DWORD> ThreadIds(DWORD pid) {
    std::vector<DWORD> ids;
    Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snap.Valid()) return ids;
    THREADENTRY32 te{};
    te.dwSize = sizeof(te);
    for (BOOL ok = Thread32First(snap.h, &te); ok; ok = Thread32Next(snap.h, &te))
        if (te.th32OwnerProcessID == pid) ids.push_back(te.th32ThreadID);
    return ids;
}

// ---------------------------------------------------------------------------------------------
namespace {
using ProcessCall = LONG(NTAPI*)(HANDLE);
// Resolved by name from ntdll; nullptr when the export is absent, which callers check.
ProcessCall NtdllCall(const char* name) {
    return reinterpret_cast<ProcessCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
}
}  // namespace

// End first, so any earlier watch stops and its handles close. Handles are opened to the threads
// present now so they can be resumed after a whole-process suspend; threads that cannot be opened
// are left out.
void LaterThreads::Begin(DWORD pid) {
    End();
    holdFailed_ = false;
    process_ = OpenProcess(PROCESS_SUSPEND_RESUME | PROCESS_QUERY_INFORMATION, FALSE, pid);
    pid_ = pid;
    beforeIds_ = ThreadIds(pid);
    for (DWORD id : beforeIds_)
        if (HANDLE h = OpenThread(THREAD_SUSPEND_RESUME, FALSE, id)) before_.push_back(h);
    stop_ = false;
    // The watcher starts last, after every field it reads has been set; starting the thread makes
    // those writes visible to it.
    watcher_ = std::thread([this] { Watch(); });
}

void LaterThreads::End() {
    // stop_ is set and the watcher joined before Release, so no hold can begin after the release.
    // Release then resumes a held process while process_ is still open.
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    Release();
    for (HANDLE h : before_) CloseHandle(h);
    before_.clear();
    beforeIds_.clear();
    if (process_) CloseHandle(process_);
    process_ = nullptr;
}

void LaterThreads::Watch() {
    // Resolved once for all instances.
    static const ProcessCall suspend = NtdllCall("NtSuspendProcess");
    // Polls about every millisecond. Once held_ is set, the file is no longer checked until
    // Release clears it.
    while (!stop_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!held_ && !holdPath_.empty() &&
                GetFileAttributesA(holdPath_.c_str()) != INVALID_FILE_ATTRIBUTES) {
                // Listing the threads takes a while under Wine, time in which the threads run
                // on: the whole process is suspended at once, and the threads it had before
                // go on at once (a suspension count never goes below 0 on resuming).
                if (process_ && suspend && suspend(process_) >= 0) {
                    for (HANDLE h : before_) ResumeThread(h);
                    // Set under mutex_, so Release sees a hold that has fully completed.
                    held_ = true;
                } else {
                    // Clearing holdPath_ stops a retry every millisecond; HoldFailed reports the
                    // failure.
                    holdFailed_ = true;
                    holdPath_.clear();
                }
            }
        }
        ::Sleep(1);
    }
}

// Arms or re-arms the hold. A path set while already held has no effect before Release, which
// clears it.
void LaterThreads::HoldWhenExists(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdPath_ = path;
}

void LaterThreads::Release() {
    // NtResumeProcess undoes one suspension per thread, so the threads that Watch already resumed
    // stay running. Calling Release when nothing is held only clears the path.
    static const ProcessCall resume = NtdllCall("NtResumeProcess");
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_ && resume) resume(process_);
    holdPath_.clear();
    held_ = false;
}

bool LaterThreads::WaitEnded(DWORD timeoutMs) {
    // True when every current thread id was already listed at Begin. A process that is gone lists
    // no threads, which also counts as ended.
    return WaitUntil([&] {
        for (DWORD id : ThreadIds(pid_))
            if (std::find(beforeIds_.begin(), beforeIds_.end(), id) == beforeIds_.end()) return false;
        return true;
    }, timeoutMs);
}

// ---------------------------------------------------------------------------------------------
// Small pauses between input events give the target's message loop and the X server time to
// see them as separate events, as a hand would.
void MoveMouse(POINT screen) {
    SetCursorPos(screen.x, screen.y);
    Send(MouseInput(MOUSEEVENTF_MOVE));  // a zero move: the target sees WM_MOUSEMOVE there
    // 30 ms lets the move be seen before the next event.
    Sleep(30);
}

void MouseDown() { Send(MouseInput(MOUSEEVENTF_LEFTDOWN)); Sleep(40); }
void MouseUp() { Send(MouseInput(MOUSEEVENTF_LEFTUP)); Sleep(40); }

namespace {
// Shared by ClickAt and AvoidDoubleClick. The start point lies off screen, so the first click
// never waits.
DWORD lastClickAt = 0;
POINT lastClickPoint{-1000, -1000};

// Two clicks on one spot within the double-click time make a double click, whose second press
// gives no click: wait it out, as a user clicking twice on purpose does.
void AvoidDoubleClick(POINT screen) {
    int cx = GetSystemMetrics(SM_CXDOUBLECLK), cy = GetSystemMetrics(SM_CYDOUBLECLK);
    // Only a click inside the double-click rectangle of the last one can pair with it. With
    // SM_CXDOUBLECLK 4, a click 3 px away counts as the same spot.
    if (abs(screen.x - lastClickPoint.x) > cx || abs(screen.y - lastClickPoint.y) > cy) return;
    // An 80 ms margin over the double-click time. With 500 ms and a click 200 ms ago, it sleeps
    // 380 ms.
    DWORD since = GetTickCount() - lastClickAt, need = GetDoubleClickTime() + 80;
    if (since < need) Sleep(need - since);
}
}  // namespace

void ClickAt(POINT screen) {
    AvoidDoubleClick(screen);
    // Recorded before the click, so the next click measures from this one.
    lastClickAt = GetTickCount();
    lastClickPoint = screen;
    MoveMouse(screen);
    MouseDown();
    MouseUp();
}

void DoubleClickAt(POINT screen) {
    MoveMouse(screen);
    // The four events go back to back with no pause, so they fall well within the double-click
    // time at one spot.
    Send(MouseInput(MOUSEEVENTF_LEFTDOWN));
    Send(MouseInput(MOUSEEVENTF_LEFTUP));
    Send(MouseInput(MOUSEEVENTF_LEFTDOWN));
    Send(MouseInput(MOUSEEVENTF_LEFTUP));
    Sleep(60);
}

void DragFromTo(POINT from, POINT to) {
    MoveMouse(from);
    MouseDown();
    // Integer steps end exactly on to. From x 0 to 25 they give 2, 5, 7, 10, 12, 15, 17, 20, 22,
    // 25. With MoveMouse's 30 ms per step, the drag takes about 300 ms.
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        MoveMouse(POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    }
    Sleep(60);
    MouseUp();
    Sleep(60);
}

void KeyDown(WORD vk) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    // The scan code is filled in too, for targets that read it from the key message.
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    Send(in);
    Sleep(20);
}

void KeyUp(WORD vk) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    Send(in);
    Sleep(20);
}

// Modifiers go down in order and up in reverse. {VK_CONTROL, VK_SHIFT} gives Ctrl down, Shift
// down, key down, key up, Shift up, Ctrl up.
void PressKey(WORD vk, std::initializer_list<WORD> modifiers) {
    for (WORD m : modifiers) KeyDown(m);
    KeyDown(vk);
    KeyUp(vk);
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) KeyUp(*it);
    Sleep(40);
}

// Each UTF-16 unit becomes a Unicode down/up pair with wVk 0, so a character beyond the basic
// plane goes as two surrogate units.
void TypeText(const std::wstring& text) {
    for (wchar_t c : text) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wScan = c;
        in.ki.dwFlags = KEYEVENTF_UNICODE;
        Send(in);
        in.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        Send(in);
        Sleep(15);
    }
    Sleep(40);
}

bool WaitForeground(HWND hwnd, DWORD timeoutMs) {
    // Compares the exact handle: a child or owned window of hwnd being foreground does not count.
    return WaitUntil([&] { return GetForegroundWindow() == hwnd; }, timeoutMs);
}

bool ClickWhereShown(HWND target, POINT p, std::string* why) {
    // Walks up from the window found at the point, so a control inside target also counts as
    // showing it.
    auto shown = [&] {
        for (HWND w = WindowFromPoint(p); w; w = GetAncestor(w, GA_PARENT))
            if (w == target) return true;
        return false;
    };
    if (!WaitUntil(shown, 10000)) {
        if (why) *why = DescribePoint(p, target);
        return false;
    }
    ClickAt(p);
    return true;
}

bool ClickWindowAt(HWND hwnd, int x, int y, std::string* why) {
    return ClickWhereShown(hwnd, ToScreen(hwnd, x, y), why);
}

namespace {
// Builds a one-line description of w for failure messages. A handle that no longer names a window
// is reported as gone rather than queried.
std::string DescribeWindow(HWND w) {
    if (!w) return "no window";
    if (!IsWindow(w)) return "a window that is gone";
    char cls[128] = "";
    GetClassNameA(w, cls, sizeof cls);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    RECT r = WindowRect(w);
    LONG style = GetWindowLongA(w, GWL_STYLE), ex = GetWindowLongA(w, GWL_EXSTYLE);
    // snprintf cuts a longer description to fit the 400 bytes.
    char text[400];
    snprintf(text, sizeof text, "%p \"%s\" of %s%lu at (%ld,%ld)-(%ld,%ld)%s%s%s%s%s", static_cast<void*>(w),
             cls, pid == GetCurrentProcessId() ? "this test, process " : "process ",
             static_cast<unsigned long>(pid), r.left, r.top, r.right, r.bottom,
             (style & WS_VISIBLE) ? " visible" : " hidden", (style & WS_MINIMIZE) ? " minimized" : "",
             (style & WS_DISABLED) ? " disabled" : "", (ex & WS_EX_LAYERED) ? " layered" : "",
             (ex & WS_EX_TOPMOST) ? " topmost" : "");
    return text;
}
}  // namespace

std::string DescribePoint(POINT p, HWND expected) {
    std::string out = "the point " + std::to_string(p.x) + "," + std::to_string(p.y) + " shows " +
                      DescribeWindow(WindowFromPoint(p));
    out += "; top-level windows over it, top first:";
    // Walks the z-order from the top, listing visible windows that contain p, until it reaches the
    // expected window's top-level ancestor. The ancestor itself is listed even when hidden or
    // elsewhere.
    HWND root = GetAncestor(expected, GA_ROOT);
    bool reached = false;
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        RECT r = WindowRect(w);
        if (w != root && (!IsWindowVisible(w) || !PtInRect(&r, p))) continue;
        out += "\n  " + DescribeWindow(w);
        if (w == root) {
            out += root == expected ? " (the expected one)" : " (the expected one's)";
            reached = true;
            break;
        }
    }
    // Reached only when the ancestor was never met in the walk, for example after it was
    // destroyed.
    if (!reached) out += "\n  not in the z-order: " + DescribeWindow(root);
    if (root != expected) out += "\n  expected: " + DescribeWindow(expected);
    return out;
}

// ---------------------------------------------------------------------------------------------
namespace {
// One page in the tree's process: the TVITEMA at offset 0 must fit below kRemoteText, and the text
// gets the remaining 3840 bytes.
constexpr size_t kRemoteSize = 4096;
constexpr size_t kRemoteText = 256;  // the text buffer's offset in the lent memory
}  // namespace

// Valid() stays false when the process cannot be opened with memory rights or the allocation
// fails.
RemoteTree::RemoteTree(HWND tree) : tree_(tree) {
    DWORD pid = 0;
    GetWindowThreadProcessId(tree, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_)
        memory_ = VirtualAllocEx(process_, nullptr, kRemoteSize, MEM_COMMIT, PAGE_READWRITE);
}

RemoteTree::~RemoteTree() {
    // MEM_RELEASE requires size 0. The memory is freed before the process handle it needs is
    // closed.
    if (memory_) VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
}

HTREEITEM RemoteTree::Root() const {
    // This message takes no pointers, so no lent memory is needed.
    return reinterpret_cast<HTREEITEM>(SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0));
}

HTREEITEM RemoteTree::Selected() const {
    return reinterpret_cast<HTREEITEM>(SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

// First child, then siblings, until TVGN_NEXT returns null. The list is empty when parent has no
// children in the tree.
std::vector<HTREEITEM> RemoteTree::Children(HTREEITEM parent) const {
    std::vector<HTREEITEM> items;
    auto item = reinterpret_cast<HTREEITEM>(
        SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
    while (item) {
        items.push_back(item);
        item = reinterpret_cast<HTREEITEM>(
            SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
    }
    return items;
}

// Pointers inside TVITEMA must be addresses in the tree's process, hence pszText points into the
// lent block.
std::string RemoteTree::Text(HTREEITEM item) const {
    if (!memory_) return {};
    TVITEMA tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = static_cast<char*>(memory_) + kRemoteText;
    tv.cchTextMax = int(kRemoteSize - kRemoteText);
    char zero[2] = {};
    // A zero is written first, so an item that fills nothing reads back as empty.
    WriteProcessMemory(process_, tv.pszText, zero, 1, nullptr);
    WriteProcessMemory(process_, memory_, &tv, sizeof tv, nullptr);
    // SendMessage blocks until the tree has filled the lent memory; only then is the text read
    // back.
    if (!SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(memory_))) return {};
    std::string text(kRemoteSize - kRemoteText, '\0');
    ReadProcessMemory(process_, static_cast<char*>(memory_) + kRemoteText, &text[0], text.size(), nullptr);
    // Cuts the buffer at the first NUL.
    text.resize(strlen(text.c_str()));
    return text;
}

bool RemoteTree::ItemRect(HTREEITEM item, RECT& onScreen) const {
    if (!memory_) return false;
    SendMessageA(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    // TVM_GETITEMRECT reads the item handle from the first bytes of the RECT buffer and overwrites
    // them with the rectangle. wParam TRUE asks for the text part only.
    WriteProcessMemory(process_, memory_, &item, sizeof item, nullptr);
    if (!SendMessageA(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(memory_))) return false;
    RECT r{};
    ReadProcessMemory(process_, memory_, &r, sizeof r, nullptr);
    // Converts both corners from the tree's client coordinates to the screen.
    MapWindowPoints(tree_, nullptr, reinterpret_cast<POINT*>(&r), 2);
    onScreen = r;
    return true;
}

bool RemoteTree::Select(HTREEITEM item) {
    RECT r;
    if (!ItemRect(item, r)) return false;
    // Clicks the middle of the text: a rect of (10,20)-(90,36) is clicked at (50,28).
    if (!ClickWhereShown(tree_, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2})) return false;
    return WaitUntil([&] { return Selected() == item; }, 10000);
}

bool RemoteTree::Expand(HTREEITEM item) {
    if (!Select(item)) return false;
    // Right opens a collapsed item; the wait ends once the tree reports TVIS_EXPANDED.
    PressKey(VK_RIGHT);
    return WaitUntil([&] {
        return (SendMessageA(tree_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) &
                TVIS_EXPANDED) != 0;
    }, 10000);
}

namespace {
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

// Each level lists its children's labels and picks a match. seen keeps those labels in brackets
// for the note on failure. When several children match, the last one wins.
bool ChooseInFolderDialog(HWND dialog, char drive, const std::vector<std::string>& folders,
                                         std::string* note) {
    HWND tree = FindWindowExA(dialog, nullptr, "SysTreeView32", nullptr);
    if (!tree) { *note = "no tree in the dialog"; return false; }
    RemoteTree t(tree);
    if (!t.Valid()) { *note = "cannot read the tree"; return false; }
    // Desktop -> the computer -> the drive -> each folder.
    HTREEITEM desktop = t.Root();
    std::string driveText = std::string("(") + drive + ":)";
    HTREEITEM computer = nullptr;
    std::string seen;
    for (HTREEITEM item : t.Children(desktop)) {
        std::string text = t.Text(item);
        seen += "[" + text + "]";
        // The computer item is taken from any of three label texts.
        if (Contains(text, "电脑") || Contains(text, "Computer") || Contains(text, "计算机")) computer = item;
    }
    if (!computer) { *note = "no computer item under the desktop: " + seen; return false; }
    if (!t.Expand(computer)) { *note = "the computer item does not open"; return false; }
    HTREEITEM current = nullptr;
    seen.clear();
    for (HTREEITEM item : t.Children(computer)) {
        std::string text = t.Text(item);
        seen += "[" + text + "]";
        // A drive matches by "(C:)" inside a label such as "Local Disk (C:)", or by a label that
        // is exactly "C:\".
        if (Contains(text, driveText) || text == std::string(1, drive) + ":\\") current = item;
    }
    if (!current) { *note = "no drive " + driveText + ": " + seen; return false; }
    for (const std::string& name : folders) {
        if (!t.Expand(current)) { *note = "cannot open the item before " + name; return false; }
        HTREEITEM next = nullptr;
        seen.clear();
        for (HTREEITEM item : t.Children(current)) {
            std::string text = t.Text(item);
            seen += "[" + text + "]";
            // Folder names compare without case.
            if (lstrcmpiA(text.c_str(), name.c_str()) == 0) next = item;
        }
        if (!next) { *note = "no folder " + name + ": " + seen; return false; }
        current = next;
    }
    if (!t.Select(current)) { *note = "cannot select the last folder"; return false; }
    return true;
}

bool ClickDialogButton(HWND dialog, int id, std::string* why) {
    // The button's screen rectangle gives the centre point, and the button itself is the window
    // that must show there.
    HWND button = GetDlgItem(dialog, id);
    if (!button) {
        if (why) *why = "the dialog has no button " + std::to_string(id);
        return false;
    }
    RECT r = WindowRect(button);
    return ClickWhereShown(button, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, why);
}

// ---------------------------------------------------------------------------------------------
Rgb Image::At(int x, int y) const {
    // x and y must lie inside the image. 0x00336699 gives r 0x33, g 0x66, b 0x99.
    uint32_t v = px_[size_t(y) * w_ + x];
    return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

Image Image::Crop(const RECT& r) const {
    // The rectangle is clamped to the image: for a 100x50 image, {-10,40,30,80} gives the 30x10
    // area from (0,40).
    int left = std::max<int>(0, r.left), top = std::max<int>(0, r.top);
    int right = std::min<int>(w_, r.right), bottom = std::min<int>(h_, r.bottom);
    // A rectangle that lies wholly outside gives an empty Image.
    if (right <= left || bottom <= top) return Image();
    Image out(right - left, bottom - top);
    for (int y = top; y < bottom; ++y)
        std::copy_n(&px_[size_t(y) * w_ + left], right - left, out.Row(y - top));
    return out;
}

namespace {
// Compares the three low bytes channel by channel and ignores the top byte. With tolerance 8,
// 0x102030 against 0x182030 is near; against 0x192030 it is not.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}
}  // namespace

int Image::CountDifferent(const Image& other, int tolerance) const {
    return CountDifferentIn(other, RECT{0, 0, w_, h_}, tolerance);
}

int Image::CountDifferentIn(const Image& other, const RECT& area, int tolerance) const {
    // -1 marks a size mismatch, distinct from any count.
    if (other.w_ != w_ || other.h_ != h_) return -1;
    int n = 0;
    for (int y = std::max<int>(0, area.top); y < std::min<int>(h_, area.bottom); ++y)
        for (int x = std::max<int>(0, area.left); x < std::min<int>(w_, area.right); ++x)
            if (!Near(Raw(x, y), other.Raw(x, y), tolerance)) ++n;
    return n;
}

// area is clamped to the image the same way as in CountDifferentIn.
int Image::CountBright(const RECT& area, int minLevel) const {
    int n = 0;
    for (int y = std::max<int>(0, area.top); y < std::min<int>(h_, area.bottom); ++y)
        for (int x = std::max<int>(0, area.left); x < std::min<int>(w_, area.right); ++x) {
            Rgb c = At(x, y);
            if (c.r >= minLevel && c.g >= minLevel && c.b >= minLevel) ++n;
        }
    return n;
}

// Pixels are written as stored: 0x00RRGGBB in little-endian memory is the blue, green, red, unused
// byte order of 32-bit BI_RGB.
bool Image::SaveBmp(const std::string& path) const {
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof(ih);
    ih.biWidth = w_;
    ih.biHeight = -h_;  // top row first
    ih.biPlanes = 1;
    ih.biBitCount = 32;
    ih.biCompression = BI_RGB;
    // Written as one file through WriteWholeFile, so the DWORD size limit applies.
    DWORD pixelBytes = DWORD(px_.size() * 4);
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(ih);
    fh.bfSize = fh.bfOffBits + pixelBytes;
    std::string bytes(reinterpret_cast<const char*>(&fh), sizeof(fh));
    bytes.append(reinterpret_cast<const char*>(&ih), sizeof(ih));
    bytes.append(reinterpret_cast<const char*>(px_.data()), pixelBytes);
    return WriteWholeFile(path, bytes);
}

Backdrop::Backdrop() {
    // A full-screen black popup that never activates. After Backdrop's one-time class
    // registration, any further registration only repeats.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = "QvE2eBackdrop";
    RegisterClassA(&wc);  // fails harmlessly the second time
    hwnd_ = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, wc.lpszClassName, "", WS_POPUP, 0, 0,
                            GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                            nullptr, wc.hInstance, nullptr);
    ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    // Sent below every other window without activation, so it never covers the program or takes
    // the foreground from it.
    SetWindowPos(hwnd_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    UpdateWindow(hwnd_);
    // Pumps messages for 100 ms so the black fill is painted before any capture.
    Sleep(100);
}

Backdrop::~Backdrop() {
    if (hwnd_) DestroyWindow(hwnd_);
}

namespace {
// Copies a rectangle of the screen as it is composed now.
Image CaptureRect(const RECT& r) {
    // An empty or inverted rectangle gives an empty Image.
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return Image();
    Image img(w, h);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down. 32-bit rows need no padding, so row y starts at
    // y*w.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    // CAPTUREBLT includes layered windows in the copy.
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
    // Drawing must have finished before bits is read directly.
    GdiFlush();
    for (int y = 0; y < h; ++y) {
        const uint32_t* src = static_cast<const uint32_t*>(bits) + size_t(y) * w;
        uint32_t* dst = img.Row(y);
        // Clears the top byte so the pixels are exactly 0x00RRGGBB and the comparisons see no
        // stray alpha.
        for (int x = 0; x < w; ++x) dst[x] = src[x] & 0x00FFFFFF;
    }
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return img;
}
}  // namespace

Image CaptureScreen() {
    return CaptureRect(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
}

Image CaptureWindow(HWND hwnd) {
    // Only the window's part of the screen: fast enough to catch a repaint of the 20 ms timer.
    RECT r = WindowRect(hwnd);
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT visible;
    // A window partly off screen is cut from a full-screen capture instead. Its image then covers
    // only the visible part: a window at (-20,10)-(300,200) gives 300x190.
    if (!IntersectRect(&visible, &r, &screen) || !EqualRect(&visible, &r)) return CaptureScreen().Crop(r);
    return CaptureRect(r);
}

Image CaptureSettled(HWND hwnd, DWORD timeoutMs) {
    // Captures 60 ms apart until two in a row are equal or timeoutMs passes; the last capture is
    // returned either way.
    Image last = CaptureWindow(hwnd);
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        Sleep(60);
        Image now = CaptureWindow(hwnd);
        // Captures of different sizes give -1, which counts as a change.
        bool same = now.CountDifferent(last) == 0;
        last = std::move(now);
        if (same) break;
    }
    return last;
}

std::string ShotFolder() {
    char buf[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableA("QV_E2E_SHOTS", buf, sizeof buf);
#ifdef QV_E2E_SHOT_DIR
    std::string fallback = UnixToWindowsPath(QV_E2E_SHOT_DIR);
#else
    std::string fallback = ".";
#endif
    // The variable is used only when it is set and fits the buffer; n at or above the buffer size
    // means it was too long.
    std::string folder = (n > 0 && n < sizeof buf) ? std::string(buf) : fallback;
    // Created on every call, so a fresh folder works without setup.
    MakeDirs(folder);
    return folder;
}

std::string SaveShot(const Image& image, const std::string& name) {
    std::string path = JoinPath(ShotFolder(), name + ".bmp");
    // The path is returned even when the file could not be written.
    image.SaveBmp(path);
    return path;
}

std::string SaveDifference(const Image& a, const Image& b, const std::string& name, int tolerance) {
    // Both images are saved even when their sizes differ; only the mask needs matching sizes.
    SaveShot(a, name + "-a");
    SaveShot(b, name + "-b");
    if (a.Width() != b.Width() || a.Height() != b.Height()) return {};
    Image mask(a.Width(), a.Height());
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            mask.Row(y)[x] = a.CountDifferentIn(b, RECT{x, y, x + 1, y + 1}, tolerance) ? 0xFFFFFF : 0;
    return SaveShot(mask, name + "-diff");
}

}  // namespace e2e

// Driving a real GUI program from a test under the same Wine: start it with a chosen current
// folder and environment, find its window, press, move, click and type like a user, capture the
// screen, and read how it ended.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

// Polls cond every 20 ms (pumping this thread's messages) until it holds or timeoutMs passes.
bool WaitUntil(const std::function<bool()>& cond, DWORD timeoutMs);
void Sleep(DWORD ms);
// Milliseconds on the performance counter: finer and steadier than GetTickCount.
double NowMs();

// ---------------------------------------------------------------------------------------------
// Paths and files (code page 936 byte strings, like the installer's).
std::string UnixToWindowsPath(const std::string& unixPath);  // "/a/b" -> "Z:\a\b"
std::string JoinPath(const std::string& folder, const std::string& name);
bool ReadWholeFile(const std::string& path, std::string& bytes);
bool WriteWholeFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
bool DirExists(const std::string& path);
bool MakeDirs(const std::string& path);  // every missing level
void RemoveTree(const std::string& path);  // clears attributes on the way; missing is fine

// ---------------------------------------------------------------------------------------------
// One started program. The destructor kills it when it still runs, so a failed test leaves no
// stray process behind.
class App {
public:
    using Env = std::vector<std::pair<std::string, std::string>>;  // name, value ("" removes)

    App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App() { Kill(); }

    bool Start(const std::string& exe, const std::string& currentFolder, const Env& env = {},
               const std::string& arguments = {});
    // The program's visible top-level window once it has one (0 on timeout).
    HWND WaitForWindow(DWORD timeoutMs = 10000);
    HWND Window() const { return window_; }
    DWORD Pid() const { return pi_.dwProcessId; }
    bool Running() const;
    // True when the program ended within timeoutMs; its exit code goes to *code.
    bool WaitExit(DWORD timeoutMs, DWORD* code);
    void Kill();

private:
    PROCESS_INFORMATION pi_{};
    HWND window_ = nullptr;
};

// The visible top-level windows of a process, and the first whose class name matches (any
// class when className is empty).
std::vector<HWND> TopLevelWindows(DWORD pid);
HWND FindTopLevelWindow(DWORD pid, const std::string& className, DWORD timeoutMs);
RECT WindowRect(HWND hwnd);
POINT ToScreen(HWND hwnd, int x, int y);  // window coordinates (top-left of the frame) -> screen

// The ids of a process's threads now.
std::vector<DWORD> ThreadIds(DWORD pid);

// The threads that a process starts after Begin(), watched from outside by a thread of the test:
// they can be waited for, and held still (suspended) from the moment a file appears on disk until
// Release(), so that the test can look at the program while those threads stand where they are.
class LaterThreads {
public:
    LaterThreads() = default;
    ~LaterThreads() { End(); }
    LaterThreads(const LaterThreads&) = delete;
    LaterThreads& operator=(const LaterThreads&) = delete;

    void Begin(DWORD pid);  // remembers the threads it has now and starts watching
    void End();             // releases what is held and stops watching
    // From now on, the first time the path (file or folder) exists, every thread started since
    // Begin() is suspended; the watcher looks every millisecond.
    void HoldWhenExists(const std::string& path);
    bool Held() const { return held_; }
    bool HoldFailed() const { return holdFailed_; }  // the process could not be suspended
    void Release();  // resumes what was held; no hold is armed any more
    // True once no thread started since Begin() is left (the caller knows that one started).
    bool WaitEnded(DWORD timeoutMs);

private:
    void Watch();

    DWORD pid_ = 0;
    HANDLE process_ = nullptr;
    std::vector<DWORD> beforeIds_;
    std::vector<HANDLE> before_;
    std::string holdPath_;
    std::atomic<bool> held_{false};
    std::atomic<bool> holdFailed_{false};
    std::atomic<bool> stop_{false};
    std::thread watcher_;
    std::mutex mutex_;
};

// Ends every process whose image file name (no folder) matches, e.g. "Brannoch.exe".
int KillProcessesNamed(const std::string& exeName);
bool ProcessRunning(const std::string& exeName);

// ---------------------------------------------------------------------------------------------
// Input, sent to whatever lies under the pointer or has the focus, as a user's hand would.
void MoveMouse(POINT screen);
void MouseDown();
void MouseUp();
void ClickAt(POINT screen);
void DoubleClickAt(POINT screen);
// Press at from, move in steps to to, release there.
void DragFromTo(POINT from, POINT to);
void KeyDown(WORD vk);
void KeyUp(WORD vk);
void PressKey(WORD vk, std::initializer_list<WORD> modifiers = {});
void TypeText(const std::wstring& text);  // as Unicode key strokes
// Keyboard input goes to the foreground window's thread as it is when the key is sent: a test
// that activated a window by a click waits for this before it types.
bool WaitForeground(HWND hwnd, DWORD timeoutMs = 10000);
// Clicks at a screen point after waiting (up to 10 s) until hit testing finds target there, or
// a window inside it: not another window in front of it, nor a part not yet shown or enabled.
// When it never does, nothing is clicked and *why (if given) says what the point showed
// instead (DescribePoint).
bool ClickWhereShown(HWND target, POINT screen, std::string* why = nullptr);
// The same at a point of a window (window coordinates).
bool ClickWindowAt(HWND hwnd, int x, int y, std::string* why = nullptr);
// What a screen point shows, for a failure message: the window that hit testing finds there,
// every visible top-level window over the point from the top of the z-order down to expected,
// and expected's own state (rectangle, visible, minimized, styles).
std::string DescribePoint(POINT screen, HWND expected);

// ---------------------------------------------------------------------------------------------
// A tree view of another process (the folder dialog's), read through memory lent in that
// process; the test then clicks and types on its items like a user.
class RemoteTree {
public:
    explicit RemoteTree(HWND tree);
    ~RemoteTree();
    RemoteTree(const RemoteTree&) = delete;
    RemoteTree& operator=(const RemoteTree&) = delete;
    bool Valid() const { return memory_ != nullptr; }
    HTREEITEM Root() const;
    HTREEITEM Selected() const;
    std::vector<HTREEITEM> Children(HTREEITEM parent) const;
    std::string Text(HTREEITEM item) const;  // code page 936
    bool ItemRect(HTREEITEM item, RECT& onScreen) const;  // the item's text, scrolled into view
    // Clicks the item's text and, when it has to be opened, presses Right like a user would.
    bool Select(HTREEITEM item);
    bool Expand(HTREEITEM item);

private:
    HWND tree_;
    HANDLE process_ = nullptr;
    void* memory_ = nullptr;
};

// In a folder dialog (SHBrowseForFolder): opens the tree from the desktop through the computer
// and the drive down to drive:\folders..., by clicks and keys, and selects the last one.
// Returns false with a note of what the tree held.
bool ChooseInFolderDialog(HWND dialog, char drive, const std::vector<std::string>& folders,
                          std::string* note);
// A click on the dialog's button with that id, once the button shows there (ClickWhereShown).
bool ClickDialogButton(HWND dialog, int id, std::string* why = nullptr);

// ---------------------------------------------------------------------------------------------
// Screen capture: 32-bit pixels 0x00RRGGBB, top row first.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

class Image {
public:
    Image() = default;
    Image(int width, int height) : w_(width), h_(height), px_(size_t(width) * height) {}
    int Width() const { return w_; }
    int Height() const { return h_; }
    bool Empty() const { return px_.empty(); }
    Rgb At(int x, int y) const;
    uint32_t Raw(int x, int y) const { return px_[size_t(y) * w_ + x]; }
    uint32_t* Row(int y) { return &px_[size_t(y) * w_]; }
    Image Crop(const RECT& r) const;
    // Pixels whose colour differs from other's by more than tolerance in any channel.
    int CountDifferent(const Image& other, int tolerance = 0) const;
    int CountDifferentIn(const Image& other, const RECT& area, int tolerance = 0) const;
    // Pixels in area that are near white (every channel >= minLevel): drawn text, here.
    int CountBright(const RECT& area, int minLevel = 200) const;
    bool SaveBmp(const std::string& path) const;

private:
    int w_ = 0, h_ = 0;
    std::vector<uint32_t> px_;
};

// A black window over the whole screen, beneath every other window, for as long as it lives:
// Xvfb's root shows a stipple, and a window's translucent pixels (anti-aliased edges, glows)
// blend with what lies beneath, so without it a moved window would not look the same.
class Backdrop {
public:
    Backdrop();
    ~Backdrop();
    Backdrop(const Backdrop&) = delete;
    Backdrop& operator=(const Backdrop&) = delete;
    HWND Handle() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

Image CaptureScreen();
Image CaptureWindow(HWND hwnd);  // the screen cropped to the window's rectangle
// Waits until two captures of the window 60 ms apart are equal (nothing animates), then
// returns the last one.
Image CaptureSettled(HWND hwnd, DWORD timeoutMs = 3000);

// Where the tests leave their screenshots: QV_E2E_SHOTS (a Windows path) or the build's e2e-shots.
std::string ShotFolder();
std::string SaveShot(const Image& image, const std::string& name);  // returns the file's path
// Saves a, b and a mask of their differences (white where they differ), for a failed compare.
std::string SaveDifference(const Image& a, const Image& b, const std::string& name, int tolerance = 8);

}  // namespace e2e

// Start-up, the message loop, every way the program ends, the error box and event dispatch.
//
// Threads: start-up, the loop and the clean-up run on the UI thread. Workers may raise events,
// touch properties, end the program or report errors at any time, also while the UI thread is
// ending. The end takes precedence: once the clean-up has begun, nothing a worker does can
// raise an error box or a second clean-up, and nothing the run time frees is reachable from a
// worker (loaded windows live in fixed slots that are never freed).
#include <ole2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "internal.h"

namespace runtime {
namespace {

constexpr UINT kEndProgramMessage = WM_APP + 1;  // wParam: the exit code
constexpr char kHiddenClass[] = "QvRuntimeHidden";
constexpr int kMaxWindows = 16;

struct LoadedWindow {
    std::atomic<bool> used{false};  // published last: the other fields are set before it
    int id = 0;
    HostedWindow* window = nullptr;
    std::atomic<const WindowTemplate*> templ{nullptr};  // null once the templates are freed
    std::atomic<bool> destroyed{false};
};

LoadedWindow g_windows[kMaxWindows];
std::vector<const WindowTemplate*> g_templates;
std::vector<Facility> g_facilities;
Text g_programFolder;
std::atomic<HWND> g_hiddenWindow{nullptr};
std::atomic<DWORD> g_uiThread{0};
std::atomic<void (*)()> g_endRoutine{nullptr};
std::atomic<bool> g_cleanupBegun{false};
std::atomic<bool> g_loopBegun{false};
bool g_oleInitialized = false;
int32_t g_quitCode = 0;

bool OnUiThread() { return g_uiThread.load() == GetCurrentThreadId(); }

// The end is in progress on the UI thread, which will end the process: a worker waits for it
// rather than race it with an exit, a box or a clean-up of its own.
[[noreturn]] void AwaitEnd() {
    for (;;) Sleep(INFINITE);
}

LoadedWindow* FindSlot(int window) {
    for (LoadedWindow& w : g_windows) {
        if (w.used.load(std::memory_order_acquire) && w.id == window) return &w;
    }
    return nullptr;
}

bool AnyWindowLeft() {
    for (LoadedWindow& w : g_windows) {
        if (w.used.load(std::memory_order_acquire) && !w.destroyed.load()) return true;
    }
    return false;
}

LRESULT CALLBACK HiddenWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kEndProgramMessage) {
        // A worker's request that reaches a clean-up already under way (something in it
        // pumped messages) is dropped: the end that began first keeps its exit code.
        if (!g_cleanupBegun) EndProgram(static_cast<int32_t>(wp));
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

HWND CreateHiddenWindow() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HiddenWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kHiddenClass;
    RegisterClassA(&wc);  // a second registration fails harmlessly
    return CreateWindowExA(WS_EX_TOOLWINDOW, kHiddenClass, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                           nullptr, wc.hInstance, nullptr);
}

// The executable's folder: its full path cut at the last "\" (a drive root keeps its "\",
// since "C:" alone would name the drive's current folder rather than its root).
Text ExecutableFolder() {
    char path[260];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return Text();
    const char* cut = LastBackslash(path);
    if (!cut) return Text();
    size_t len = static_cast<size_t>(cut - path);
    if (len == 2 && path[1] == ':') len = 3;
    return Text(path, len);
}

void Cleanup() {
    g_cleanupBegun = true;
    for (LoadedWindow& w : g_windows) w.templ = nullptr;
    g_templates.clear();
    if (void (*routine)() = g_endRoutine.exchange(nullptr)) routine();
    for (const Facility& f : g_facilities) {
        if (f.end) f.end();
    }
    ReleaseDeclaredLibrary();
    if (HWND hidden = g_hiddenWindow.exchange(nullptr)) DestroyWindow(hidden);
    if (g_oleInitialized) {
        g_oleInitialized = false;
        OleUninitialize();
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start-up.

const char* LastBackslash(const char* path) {
    const char* last = nullptr;
    for (const char* p = path; *p; p = NextChar(p)) {
        if (*p == '\\') last = p;
    }
    return last;
}

Text WithTrailingBackslash(const Text& path) {
    const char* last = LastBackslash(path.c_str());
    if (!path.empty() && last == path.c_str() + path.size() - 1) return path;
    return path + '\\';
}

void RestrictDllSearch() {
    // Looked up rather than imported: a system without it still starts.
    using Fn = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (fn) fn(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void RunApplication(ProgramEntryFn entry) {
    // The DLL search was locked by WinMain's first call (RestrictDllSearch).
    g_programFolder = WithTrailingBackslash(ExecutableFolder());
    if (entry() != 0) RunMessageLoop();
    // Exit processing: the program's run is over.
    EndProgram(g_quitCode);
}

void RegisterFacility(const Facility& facility) { g_facilities.push_back(facility); }

void InitializeRuntime(const WindowTemplate* const* templates, size_t templateCount) {
    // The allocator (memory.cpp) has taken its blocks from the process heap since the first one.
    if (!g_oleInitialized) g_oleInitialized = SUCCEEDED(OleInitialize(nullptr));
    Text folder = ExecutableFolder();
    if (!folder.empty()) SetCurrentDirectoryA(folder.c_str());
    if (!g_hiddenWindow.load()) g_hiddenWindow = CreateHiddenWindow();
    g_uiThread = GetCurrentThreadId();
    for (const Facility& f : g_facilities) {
        if (f.start) f.start();
    }
    for (size_t i = 0; i < templateCount; i++) {
        const WindowTemplate* t = templates ? templates[i] : nullptr;
        if (!t || !t->create || (t->bindingCount && !t->bindings))
            ReportRuntimeError(0, "窗口定义无效");
        g_templates.push_back(t);
    }
}

void RegisterEndRoutine(void (*routine)()) { g_endRoutine = routine; }

void LoadStartWindow(const WindowTemplate& start) {
    HostedWindow* window = start.create ? start.create(start) : nullptr;
    if (!window) ReportRuntimeError(0, "载入启动窗口失败");
    LoadedWindow* slot = nullptr;
    for (LoadedWindow& w : g_windows) {
        if (!w.used.load()) { slot = &w; break; }
    }
    if (!slot) ReportRuntimeError(0, "载入的窗口过多");
    slot->id = start.id;
    slot->window = window;
    slot->templ = &start;
    slot->destroyed = false;
    slot->used.store(true, std::memory_order_release);
    // The created event sees every control and runs before anything is on screen.
    RaiseEvent(start.id, kWindowSelf, 0);
    window->Show();
}

void RunMessageLoop() {
    g_loopBegun = true;
    if (!AnyWindowLeft()) return;
    MSG msg;
    BOOL r;
    while ((r = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (r == 0) g_quitCode = static_cast<int32_t>(msg.wParam);
}

// ---------------------------------------------------------------------------------------------
// Windows.

HostedWindow* FindLoadedWindow(int window) {
    if (g_cleanupBegun) return nullptr;
    LoadedWindow* slot = FindSlot(window);
    return slot && !slot->destroyed ? slot->window : nullptr;
}

HostedWindow* WindowForAccess(int window) {
    if (g_cleanupBegun) return nullptr;
    LoadedWindow* slot = FindSlot(window);
    if (!slot) {
        char message[64];
        snprintf(message, sizeof message, "窗口 %d 未载入", window);
        ReportRuntimeErrorText(0, message);
    }
    return slot->destroyed ? nullptr : slot->window;
}

void ForEachLiveWindow(void (*fn)(HostedWindow*, void*), void* context) {
    for (LoadedWindow& w : g_windows) {
        if (w.used.load(std::memory_order_acquire) && !w.destroyed) fn(w.window, context);
    }
}

void NotifyWindowDestroyed(int window) {
    if (LoadedWindow* slot = FindSlot(window)) slot->destroyed = true;
    if (AnyWindowLeft() || !g_loopBegun) return;
    if (OnUiThread()) PostQuitMessage(0);
    else PostThreadMessageA(g_uiThread, WM_QUIT, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Events.

EventResult RaiseEvent(int window, int control, int event, std::initializer_list<int32_t> args) {
    if (g_cleanupBegun) return {};
    LoadedWindow* slot = FindSlot(window);
    const WindowTemplate* t = slot ? slot->templ.load() : nullptr;
    if (!t) return {};
    for (size_t i = 0; i < t->bindingCount; i++) {
        const EventBinding& b = t->bindings[i];
        if (b.control == control && b.event == event && b.handler)
            return b.handler(args.begin(), static_cast<int>(args.size()));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// The end.

const Text& ProgramFolder() { return g_programFolder; }
DWORD UiThreadId() { return g_uiThread; }
bool CleanupBegun() { return g_cleanupBegun; }

void EndProgram(int32_t exitCode) {
    if (OnUiThread()) {
        // A second request during the clean-up (say from the end routine) just ends.
        if (!g_cleanupBegun) Cleanup();
        ExitProcess(static_cast<UINT>(exitCode));
    }
    if (g_cleanupBegun) AwaitEnd();
    if (HWND hidden = g_hiddenWindow.load()) {
        // The UI thread ends the process while handling this; the call returns only when the
        // hidden window has gone meanwhile.
        SendMessageA(hidden, kEndProgramMessage, static_cast<WPARAM>(exitCode), 0);
        if (g_cleanupBegun) AwaitEnd();
    }
    ExitProcess(static_cast<UINT>(exitCode));
}

size_t FormatRuntimeErrorText(char* buf, size_t size, int32_t code, const char* message) {
    int n = snprintf(buf, size, "运行时出错!\r\n\r\n");
    if (code != 0 && n >= 0 && static_cast<size_t>(n) < size)
        n += snprintf(buf + n, size - n, "错误代码：%d\r\n\r\n", static_cast<int>(code));
    if (message && *message && n >= 0 && static_cast<size_t>(n) < size)
        n += snprintf(buf + n, size - n, "错误信息：%s\r\n", message);
    return strnlen(buf, size);
}

Text BuildRuntimeErrorText(int32_t code, const Text& message) {
    std::vector<char> buf(message.size() + 96);
    size_t n = FormatRuntimeErrorText(buf.data(), buf.size(), code, message.c_str());
    return Text(buf.data(), n);
}

void ReportRuntimeErrorText(int32_t code, const char* message) {
    // Once the end has begun a worker's error is moot: the process is going with its own code.
    if (g_cleanupBegun && !OnUiThread()) AwaitEnd();
    // Built on the stack, not the heap: this also reports the heap's own failure.
    char text[1024];
    FormatRuntimeErrorText(text, sizeof text, code, message);
    MessageBoxA(nullptr, text, "错误", MB_ICONERROR | MB_OK);
    g_endRoutine = nullptr;  // only now: a close clicked while the box is open still runs it
    EndProgram(-1);
}

void ReportRuntimeError(int32_t code, const Text& message) {
    ReportRuntimeErrorText(code, message.c_str());
}

}  // namespace runtime

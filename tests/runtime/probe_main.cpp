// rt_probe.exe: a small program on the run time with a plain Win32 window of its own, started
// by the lifecycle tests. It reads what to do from QV_PROBE_MODE and writes what it saw as
// marker files into QV_PROBE_DIR:
//   end.txt    one line per run of the end routine ("ui" or "worker": the thread it ran on)
//   show.txt   "created" when the created event had run before the first Show
//   cwd.txt    the current folder after start-up, then the recorded program folder
//   quiet.txt  what a worker saw of the run time once the end had begun
//   whoami.txt this executable's path (the program started by RunProgram)
//   browse.txt the folder dialog: the window's state during and after it, and its result
//   dll.txt    whether the DLL planted next to it loads by bare name, and by full path
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "runtime.h"

namespace {

using runtime::Text;

constexpr int kWindowId = 1;
constexpr int kControl = 1;
constexpr int kIntProperty = 8;

Text g_mode;
Text g_dir;
bool g_created = false;

Text Env(const char* name) {
    char buf[1024];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n && n < sizeof buf ? Text(buf, n) : Text();
}

void AppendMarker(const char* name, const Text& line) {
    HANDLE h = CreateFileA((g_dir + "\\" + name).c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    Text bytes = line + "\n";
    DWORD written;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

const char* ThreadName() {
    return GetCurrentThreadId() == runtime::UiThreadId() ? "ui" : "worker";
}

// The window: one control with one int property, enough to route properties to.
class PlainWindow : public runtime::HostedWindow {
public:
    explicit PlainWindow(HWND hwnd) : hwnd_(hwnd) {}
    HWND Handle() const override { return hwnd_; }
    void Show() override {
        AppendMarker("show.txt", g_created ? "created" : "not created");
        ShowWindow(hwnd_, SW_SHOW);
    }
    bool WriteProperty(int control, int property, const runtime::PropertyValue& value) override {
        if (control != kControl || property != kIntProperty) return false;
        value_ = value.i;
        return true;
    }
    bool ReadProperty(int control, int property, runtime::PropertyValue& out) override {
        if (control != kControl || property != kIntProperty) return false;
        out.i = value_;
        return true;
    }

private:
    HWND hwnd_;
    int32_t value_ = 0;
};

void RunModeAction();

constexpr UINT_PTR kActionTimer = 1;  // the mode's action, once the loop runs
constexpr UINT_PTR kDuringTimer = 2;  // fires inside a modal loop the action opened

void DuringModal(HWND hwnd) {
    if (g_mode == "browse") {
        AppendMarker("browse.txt", IsWindowEnabled(hwnd) ? "during: enabled" : "during: disabled");
    } else if (g_mode == "error-worker-close") {
        runtime::EndProgram(0);  // "X" while the worker's box is still open
    }
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_TIMER:
        KillTimer(hwnd, wp);
        if (wp == kActionTimer) RunModeAction();
        else DuringModal(hwnd);
        return 0;
    case WM_NCDESTROY:
        runtime::NotifyWindowDestroyed(kWindowId);
        break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

runtime::HostedWindow* CreatePlainWindow(const runtime::WindowTemplate&) {
    if (g_mode == "start-fail") return nullptr;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QvProbeWindow";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "probe", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                                nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) return nullptr;
    SetTimer(hwnd, kActionTimer, 10, nullptr);  // the mode's action runs inside the message loop
    return new PlainWindow(hwnd);
}

void OnCreated() { g_created = true; }

const runtime::EventBinding kBindings[] = {
    {runtime::kWindowSelf, 0, runtime::HandlerThunk<OnCreated>},
};
const runtime::WindowTemplate kTemplate = {kWindowId, nullptr, CreatePlainWindow, kBindings, 1};

DWORD WINAPI WorkerEnds(void*) { runtime::EndProgram(6); }
DWORD WINAPI WorkerFails(void*) { runtime::ReportRuntimeError(7, "工作线程出错"); }

HANDLE g_lateReported = CreateEventA(nullptr, TRUE, FALSE, nullptr);

// Started by the end routine: everything a late worker might do, none of which may show a box.
DWORD WINAPI LateWorker(void*) {
    runtime::WriteControlProperty(99, kControl, kIntProperty, 1);       // never loaded
    runtime::WriteControlProperty(kWindowId, 5, 5, 1);                  // no such control
    runtime::WriteControlProperty(kWindowId, kControl, kIntProperty, Text("x"));
    int32_t i = runtime::ReadControlPropertyInt(99, kControl, kIntProperty);
    Text t = runtime::ReadControlPropertyText(kWindowId, kControl, kIntProperty);
    runtime::EventResult r = runtime::RaiseEvent(kWindowId, runtime::kWindowSelf, 0);
    AppendMarker("quiet.txt", i == 0 && t.empty() && !r.present ? "ok" : "unexpected");
    SetEvent(g_lateReported);
    runtime::ReportRuntimeError(1, "不应出现");
}

DWORD WINAPI LateEnd(void*) { runtime::EndProgram(9); }

void EndRoutine() {
    AppendMarker("end.txt", ThreadName());
    if (g_mode == "quiet-end") {
        // A worker's late end request must not take over, even when the clean-up pumps.
        runtime::StartThread(LateEnd);
        runtime::DelayWithEvents(200);
        HANDLE thread = nullptr;
        runtime::StartThread(LateWorker, nullptr, &thread);
        // However slow the machine, the worker first gets to its error report...
        WaitForSingleObject(g_lateReported, 60000);
        // ...where it stays parked: the end takes precedence.
        DWORD wait = WaitForSingleObject(thread, 1000);
        AppendMarker("quiet.txt", wait == WAIT_TIMEOUT ? "parked" : "returned");
        CloseHandle(thread);
    }
}

void RunModeAction() {
    if (g_mode == "loop-end") {
        DestroyWindow(runtime::FindLoadedWindow(kWindowId)->Handle());
        // The window is gone: the end is near, and a write to it is dropped without a box.
        runtime::WriteControlProperty(kWindowId, kControl, kIntProperty, 5);
        if (runtime::ReadControlPropertyInt(kWindowId, kControl, kIntProperty) != 0)
            AppendMarker("end.txt", "read after destroy");
    } else if (g_mode == "end-ui") {
        runtime::EndProgram(5);
    } else if (g_mode == "end-worker") {
        runtime::StartThread(WorkerEnds);
    } else if (g_mode == "error-ui") {
        runtime::ReportRuntimeError(0, "界面线程出错");
    } else if (g_mode == "error-worker") {
        runtime::StartThread(WorkerFails);
    } else if (g_mode == "error-worker-close") {
        runtime::StartThread(WorkerFails);
        SetTimer(runtime::FindLoadedWindow(kWindowId)->Handle(), kDuringTimer, 1500, nullptr);
    } else if (g_mode == "browse") {
        HWND own = runtime::FindLoadedWindow(kWindowId)->Handle();
        SetActiveWindow(own);
        SetTimer(own, kDuringTimer, 20, nullptr);
        Text folder = runtime::BrowseForFolder("安装目录");
        AppendMarker("browse.txt", "result: " + folder);
        AppendMarker("browse.txt", IsWindowEnabled(own) ? "after: enabled" : "after: disabled");
        AppendMarker("browse.txt", GetActiveWindow() == own ? "active: own" : "active: other");
        runtime::EndProgram(0);
    } else if (g_mode == "alloc-fail" || g_mode == "alloc-fail-aligned") {
        // 64 KB short of the whole address space, of either build: no heap has such a block.
        volatile size_t huge = SIZE_MAX - 0xFFFF;
        if (g_mode == "alloc-fail") ::operator delete(::operator new(huge));
        else ::operator delete(::operator new(huge, std::align_val_t(64)), std::align_val_t(64));
        // Reached only when the block was had: say so and end, rather than wait for a box.
        AppendMarker("end.txt", "allocated");
        runtime::EndProgram(0);
    } else if (g_mode == "bad-window") {
        runtime::WriteControlProperty(99, kControl, kIntProperty, 1);
    } else if (g_mode == "bad-property") {
        runtime::WriteControlProperty(kWindowId, kControl, 77, 1);
    } else {
        runtime::EndProgram(0);  // cwd, quiet-end, ...
    }
}

int32_t ProbeEntry() {
    const runtime::WindowTemplate* const templates[] = {&kTemplate};
    runtime::InitializeRuntime(templates, 1);
    if (g_mode == "cwd") {
        char cwd[MAX_PATH];
        GetCurrentDirectoryA(sizeof cwd, cwd);
        AppendMarker("cwd.txt", cwd);
        AppendMarker("cwd.txt", runtime::ProgramFolder());
    }
    runtime::RegisterEndRoutine(EndRoutine);
    runtime::LoadStartWindow(kTemplate);
    runtime::RunMessageLoop();
    return 0;
}

// Loads the DLL planted next to this program by bare name, and by full path as a control.
void TryPlantedDll() {
    HMODULE byName = LoadLibraryA("qv_planted.dll");
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    strcpy(strrchr(path, '\\') + 1, "qv_planted.dll");
    HMODULE byPath = LoadLibraryA(path);
    AppendMarker("dll.txt", Text("by name: ") + (byName ? "loaded" : "not found"));
    AppendMarker("dll.txt", Text("by path: ") + (byPath ? "loaded" : "not found"));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    g_mode = Env("QV_PROBE_MODE");
    g_dir = Env("QV_PROBE_DIR");
    if (g_mode != "dll-unrestricted") runtime::RestrictDllSearch();
    if (g_mode.compare(0, 4, "dll-") == 0) {
        TryPlantedDll();
        return 0;
    }
    if (g_mode == "whoami") {
        char path[MAX_PATH];
        GetModuleFileNameA(nullptr, path, sizeof path);
        AppendMarker("whoami.txt", path);
        return 0;
    }
    runtime::RunApplication(ProbeEntry);
}

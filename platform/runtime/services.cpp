// System services: folders, files, threads, file search, message pumping, the one declared
// system function, and converting texts.
#include <shlobj.h>

#include <atomic>

#include "internal.h"
#include "scoped.h"

namespace runtime {
namespace {

// The library bound for GetInputState, released at clean-up.
std::atomic<HMODULE> g_user32{nullptr};
std::atomic<FARPROC> g_getInputState{nullptr};

}  // namespace

Text GetSpecialFolder(int id) {
    char path[MAX_PATH];
    if (id == 11) {
        // The result counts the terminator when the path does not fit.
        DWORD n = GetTempPathA(sizeof path, path);
        if (n == 0 || n >= sizeof path) return Text();
        return WithTrailingBackslash(path);
    }
    if (id == 3) {
        if (!SHGetSpecialFolderPathA(nullptr, path, CSIDL_DESKTOPDIRECTORY, FALSE)) return Text();
        return WithTrailingBackslash(path);
    }
    return Text();
}

bool WriteBytesToFile(const Text& fileName, const ByteSet& bytes) {
    if (fileName.empty()) return false;
    ScopedHandle file(CreateFileA(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    DWORD written = 0;
    bool ok = WriteFile(file.Get(), bytes.Bytes(), bytes.length, &written, nullptr) &&
              written == bytes.length;
    return file.Close() && ok;
}

bool StartThread(LPTHREAD_START_ROUTINE routine, void* parameter, HANDLE* handle) {
    HANDLE thread = CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
    if (!thread) return false;
    if (handle) *handle = thread;
    else CloseHandle(thread);  // detached: nobody waits for it
    return true;
}

Text FindFile(const Text& pattern, FindState& state) {
    WIN32_FIND_DATAA fd;
    bool found;
    if (!pattern.empty()) {
        CloseFind(state);
        state.handle = FindFirstFileA(pattern.c_str(), &fd);
        found = state.handle != INVALID_HANDLE_VALUE;
    } else {
        found = state.handle != INVALID_HANDLE_VALUE && FindNextFileA(state.handle, &fd);
    }
    // Folders ("." and ".." among them) are passed over; every other entry is a file.
    while (found && (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        found = FindNextFileA(state.handle, &fd);
    if (!found) {
        CloseFind(state);
        return Text();
    }
    return Text(fd.cFileName);
}

void CloseFind(FindState& state) {
    if (state.handle != INVALID_HANDLE_VALUE) FindClose(state.handle);
    state.handle = INVALID_HANDLE_VALUE;
}

void ProcessEvents() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT) {
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
            // A quit request overtook the message seen: leave it for the message loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void DelayWithEvents(uint32_t milliseconds) {
    // A busy wait by design: the calling thread keeps handling its messages the whole time.
    // Measured with the performance counter (GetTickCount's 16 ms steps could end it early).
    // SwitchToThread hands the rest of the slice to a ready thread (the UI thread on a busy
    // core) without sleeping; with nobody ready it returns at once.
    LARGE_INTEGER freq, start, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    const LONGLONG ticks = freq.QuadPart * milliseconds / 1000;
    for (;;) {
        ProcessEvents();
        QueryPerformanceCounter(&now);
        if (now.QuadPart - start.QuadPart >= ticks) return;
        SwitchToThread();
    }
}

BOOL CallGetInputState() {
    FARPROC fn = g_getInputState.load();
    if (!fn) {
        // user32 is loaded already; the extra reference keeps it while the function is bound.
        HMODULE lib = LoadLibraryA("user32.dll");
        HMODULE expected = nullptr;
        if (lib && !g_user32.compare_exchange_strong(expected, lib)) FreeLibrary(lib);
        if (HMODULE bound = g_user32.load()) fn = GetProcAddress(bound, "GetInputState");
        g_getInputState = fn;
    }
    if (!fn) return FALSE;
    return reinterpret_cast<BOOL(WINAPI*)()>(reinterpret_cast<void*>(fn))();
}

void ReleaseDeclaredLibrary() {
    // The pointer stays valid for a late worker: the executable imports user32 itself.
    if (HMODULE lib = g_user32.exchange(nullptr)) FreeLibrary(lib);
}

std::wstring Widen(const Text& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(kTextCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(kTextCodePage, 0, text.data(), static_cast<int>(text.size()), &w[0], n);
    return w;
}

Text Narrow(const std::wstring& text) {
    if (text.empty()) return Text();
    int n = WideCharToMultiByte(kTextCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                0, nullptr, nullptr);
    Text t(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(kTextCodePage, 0, text.data(), static_cast<int>(text.size()), &t[0], n,
                        nullptr, nullptr);
    return t;
}

}  // namespace runtime

// Small helpers shared by the installer's handler tests: scratch folders, files, a stored ZIP
// writer, the real installer window loaded in the test process, and a watcher for the modal
// boxes that a handler opens.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime.h"
#include "skin.h"
#include "window/window_def.h"

namespace qvtest {

using runtime::Text;

inline bool Exists(const Text& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline void MakeFolders(const Text& path) {
    Text prefix;
    for (char c : path) {
        prefix += c;
        if (c == '\\' && prefix.size() > 3) CreateDirectoryA(prefix.c_str(), nullptr);
    }
    CreateDirectoryA(path.c_str(), nullptr);
}

inline void WriteFile(const Text& path, const std::string& bytes, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    if (attributes != FILE_ATTRIBUTE_NORMAL) SetFileAttributesA(path.c_str(), attributes);
}

inline std::string ReadFile(const Text& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes(GetFileSize(h, nullptr), '\0');
    DWORD read = 0;
    if (!bytes.empty()) ::ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(h);
    bytes.resize(read);
    return bytes;
}

// Deletes a folder and everything below it, read-only and hidden files included.
inline void RemoveTree(const Text& folder) {
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            Text name = data.cFileName;
            if (name == "." || name == "..") continue;
            Text path = folder + "\\" + name;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
            else DeleteFileA(path.c_str());
        } while (FindNextFileA(h, &data));
        FindClose(h);
    }
    RemoveDirectoryA(folder.c_str());
}

inline Text TempFolder() {
    char buffer[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, buffer);
    return Text(buffer, n);  // ends in "\"
}

// A fresh folder of the test's own under the temp folder, removed again with the object.
class ScratchFolder {
public:
    explicit ScratchFolder(const Text& tag) {
        path_ = TempFolder() + "qv_" + tag + "_" + std::to_string(GetCurrentProcessId());
        RemoveTree(path_);
        MakeFolders(path_);
    }
    ~ScratchFolder() { RemoveTree(path_); }
    const Text& Path() const { return path_; }  // no trailing "\"
    Text operator/(const Text& relative) const { return path_ + "\\" + relative; }

private:
    Text path_;
};

// Gives this test process a temp folder of its own (TMP and TEMP), so the temporary archive
// "Velkor.zip" that the installer reads there is not shared with tests running beside it.
inline void UsePrivateTempFolder() {
    static bool done = false;
    if (done) return;
    done = true;
    Text folder = TempFolder() + "qv_tmp_" + std::to_string(GetCurrentProcessId());
    MakeFolders(folder);
    SetEnvironmentVariableA("TMP", folder.c_str());
    SetEnvironmentVariableA("TEMP", folder.c_str());
}

// Serialises tests of different processes that need the same fixed place, such as the root
// folder "Quorvane" of a drive.
class CrossProcessLock {
public:
    explicit CrossProcessLock(const char* name) : mutex_(CreateMutexA(nullptr, FALSE, name)) {
        WaitForSingleObject(mutex_, 60000);
    }
    ~CrossProcessLock() {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
    CrossProcessLock(const CrossProcessLock&) = delete;
    CrossProcessLock& operator=(const CrossProcessLock&) = delete;

private:
    HANDLE mutex_;
};
constexpr const char* kDriveRootLock = "qv_installer_tests_drive_root";

// ---------------------------------------------------------------------------------------------
// A ZIP archive with stored entries, enough for the extraction to walk. A name ending in "/"
// is a directory entry.
inline uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct ZipEntry {
    std::string name;
    std::string data;
};

inline std::string MakeStoredZip(const std::vector<ZipEntry>& entries) {
    auto u16 = [](std::string& s, uint32_t v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); };
    auto u32 = [&](std::string& s, uint32_t v) { u16(s, v & 0xFFFF); u16(s, v >> 16); };
    const uint32_t dosTime = (12u << 11), dosDate = ((2020u - 1980u) << 9) | (6u << 5) | 15u;
    std::string archive, central;
    for (const ZipEntry& e : entries) {
        bool folder = !e.name.empty() && e.name.back() == '/';
        uint32_t crc = Crc32(e.data), offset = static_cast<uint32_t>(archive.size());
        u32(archive, 0x04034B50); u16(archive, 20); u16(archive, 0); u16(archive, 0);
        u16(archive, dosTime); u16(archive, dosDate); u32(archive, crc);
        u32(archive, e.data.size()); u32(archive, e.data.size());
        u16(archive, e.name.size()); u16(archive, 0);
        archive += e.name + e.data;
        u32(central, 0x02014B50); u16(central, 20); u16(central, 20); u16(central, 0); u16(central, 0);
        u16(central, dosTime); u16(central, dosDate); u32(central, crc);
        u32(central, e.data.size()); u32(central, e.data.size());
        u16(central, e.name.size()); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0);
        u32(central, folder ? 0x10 : 0x20); u32(central, offset);
        central += e.name;
    }
    uint32_t centralOffset = static_cast<uint32_t>(archive.size());
    archive += central;
    u32(archive, 0x06054B50); u16(archive, 0); u16(archive, 0);
    u16(archive, entries.size()); u16(archive, entries.size());
    u32(archive, central.size()); u32(archive, centralOffset); u16(archive, 0);
    return archive;
}

// ---------------------------------------------------------------------------------------------
// The installer's real window, loaded once per test process the way the program entry loads it.
inline void LoadInstallerWindow(const runtime::WindowTemplate& start = installer::kStartWindowTemplate) {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    runtime::RegisterFacility(skin::Facility());
    const runtime::WindowTemplate* templates[] = {&start};
    runtime::InitializeRuntime(templates, 1);
    runtime::LoadStartWindow(start);
    // Off the screen: the tests read the controls back and need no pixels, and the end-to-end
    // tests that compare screenshots may be running beside them.
    if (runtime::HostedWindow* window = runtime::FindLoadedWindow(start.id))
        SetWindowPos(window->Handle(), nullptr, -3000, -3000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

inline HWND InstallerWindow() {
    runtime::HostedWindow* window = runtime::FindLoadedWindow(installer::kStartWindow);
    return window ? window->Handle() : nullptr;
}

inline int32_t ReadInt(int control, int property) {
    return runtime::ReadControlPropertyInt(installer::kStartWindow, control, property);
}
inline Text ReadText(int control, int property = 8) {
    return runtime::ReadControlPropertyText(installer::kStartWindow, control, property);
}
inline void Write(int control, int property, int32_t value) {
    runtime::WriteControlProperty(installer::kStartWindow, control, property, value);
}
inline void Write(int control, int property, const Text& value) {
    runtime::WriteControlProperty(installer::kStartWindow, control, property, value);
}

// Pumps the calling thread's messages until the condition holds or the time runs out.
inline bool WaitFor(const std::function<bool()>& condition, DWORD milliseconds) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > milliseconds) return false;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(5);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The installer's window with the ZIP component's progress event bound to a recorder instead of
// the install page, so a test sees every value the extraction reports and on which thread.
struct ProgressRecord {
    int32_t value;
    DWORD thread;
};

class ProgressRecorder {
public:
    static std::vector<ProgressRecord> Records() {
        std::lock_guard<std::mutex> lock(Mutex());
        return List();
    }
    static std::vector<int32_t> Values() {
        std::vector<int32_t> values;
        for (const ProgressRecord& r : Records()) values.push_back(r.value);
        return values;
    }
    static void Clear() {
        std::lock_guard<std::mutex> lock(Mutex());
        List().clear();
    }
    // Runs on the extraction's thread at every event, after the value has been recorded.
    static inline std::function<void(int32_t)> onEvent;

    static void Record(int32_t value) {
        {
            std::lock_guard<std::mutex> lock(Mutex());
            List().push_back({value, GetCurrentThreadId()});
        }
        if (onEvent) onEvent(value);
    }
    static const runtime::WindowTemplate& Template() {
        static std::vector<runtime::EventBinding> bindings;
        static runtime::WindowTemplate window = installer::kStartWindowTemplate;
        if (bindings.empty()) {
            const runtime::WindowTemplate& real = installer::kStartWindowTemplate;
            bindings.assign(real.bindings, real.bindings + real.bindingCount);
            for (runtime::EventBinding& b : bindings)
                if (b.control == installer::ZIP压缩1 && b.event == 1) b.handler = &runtime::HandlerThunk<Record>;
            window.bindings = bindings.data();
        }
        return window;
    }

private:
    static std::mutex& Mutex() { static std::mutex m; return m; }
    static std::vector<ProgressRecord>& List() { static std::vector<ProgressRecord> l; return l; }
};

// ---------------------------------------------------------------------------------------------
// Watches, from a thread of its own, for a dialog box of this process; when one appears it
// records the box's owner and text and closes it with the given button.
class DialogWatcher {
public:
    explicit DialogWatcher(int button, DWORD settleMs = 200) : button_(button), settleMs_(settleMs) {
        thread_ = std::thread([this] { Run(); });
    }
    ~DialogWatcher() {
        stop_ = true;
        thread_.join();
    }
    bool Seen() const { return seen_; }
    HWND Owner() const { return owner_; }
    const Text& BoxText() const { return text_; }     // the message of a message box
    const std::vector<Text>& Statics() const { return statics_; }  // every static child's text
    bool WaitSeen(DWORD milliseconds) const {
        DWORD start = GetTickCount();
        while (!seen_ && GetTickCount() - start < milliseconds) Sleep(10);
        return seen_;
    }

private:
    static BOOL CALLBACK CollectStatic(HWND child, LPARAM param) {
        char cls[64] = {0}, text[1024] = {0};
        GetClassNameA(child, cls, sizeof cls);
        if (lstrcmpiA(cls, "Static") == 0) {
            GetWindowTextA(child, text, sizeof text);
            reinterpret_cast<std::vector<Text>*>(param)->push_back(text);
        }
        return TRUE;
    }
    static BOOL CALLBACK FindDialog(HWND hwnd, LPARAM param) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        char cls[16] = {0};
        GetClassNameA(hwnd, cls, sizeof cls);
        if (pid == GetCurrentProcessId() && lstrcmpA(cls, "#32770") == 0 && IsWindowVisible(hwnd)) {
            *reinterpret_cast<HWND*>(param) = hwnd;
            return FALSE;
        }
        return TRUE;
    }
    void Run() {
        while (!stop_) {
            HWND box = nullptr;
            EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&box));
            if (box) {
                Sleep(settleMs_);  // let the dialog fill itself (a folder tree takes a moment)
                owner_ = GetWindow(box, GW_OWNER);
                char text[2048] = {0};
                GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // a message box's text
                text_ = text;
                EnumChildWindows(box, CollectStatic, reinterpret_cast<LPARAM>(&statics_));
                seen_ = true;
                PostMessageA(box, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(box, button_)));
                return;
            }
            Sleep(20);
        }
    }

    int button_;
    DWORD settleMs_;
    std::atomic<bool> stop_{false}, seen_{false};
    HWND owner_ = nullptr;
    Text text_;
    std::vector<Text> statics_;
    std::thread thread_;
};

inline bool Contains(const Text& haystack, const Text& needle) {
    return haystack.find(needle) != Text::npos;
}

// The lines of a log text, each without its CR LF.
inline std::vector<Text> SplitLines(const Text& log) {
    std::vector<Text> lines;
    size_t start = 0;
    for (size_t at; (at = log.find("\r\n", start)) != Text::npos; start = at + 2)
        lines.push_back(log.substr(start, at - start));
    if (start < log.size()) lines.push_back(log.substr(start));
    return lines;
}

inline std::vector<Text> Sorted(std::vector<Text> items) {
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace qvtest

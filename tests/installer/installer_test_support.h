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

// RemoveTree, tried again for a while as long as the folder stays: a process that has just
// ended (a child, or a console host started for it) may still hold it as its current folder.
inline void RemoveTreeWhenFree(const Text& folder, DWORD milliseconds = 10000) {
    DWORD start = GetTickCount();
    for (RemoveTree(folder); Exists(folder) && GetTickCount() - start < milliseconds; RemoveTree(folder)) Sleep(50);
}

inline Text TempFolder() {
    char buffer[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, buffer);
    return Text(buffer, n);  // ends in "\"
}

// A fresh folder of the test's own, removed again with the object whatever the test's outcome:
// under the temp folder, or under `base` (such as "D:\\", the build's scratch drive).
class ScratchFolder {
public:
    explicit ScratchFolder(const Text& tag, const Text& base = TempFolder()) {
        path_ = base + "qv_" + tag + "_" + std::to_string(GetCurrentProcessId());
        RemoveTree(path_);
        MakeFolders(path_);
    }
    ~ScratchFolder() { RemoveTreeWhenFree(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const Text& Path() const { return path_; }  // no trailing "\"
    Text operator/(const Text& relative) const { return path_ + "\\" + relative; }

private:
    Text path_;
};

// Gives this test process a temp folder of its own (TMP and TEMP), so the temporary archive
// "Velkor.zip" that the installer reads there is not shared with tests running beside it. The
// folder goes again when the process ends normally.
inline void UsePrivateTempFolder() {
    static ScratchFolder folder("tmp");
    SetEnvironmentVariableA("TMP", folder.Path().c_str());
    SetEnvironmentVariableA("TEMP", folder.Path().c_str());
}

// Points this program's import of `function` from `dll` at `replacement`, and returns what the
// import pointed at before (null when the program does not import it). The installer's code is
// linked into the test program, so its calls of that function go through the same import.
inline void* PatchImport(const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleA(nullptr));
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; imp++) {
        if (lstrcmpiA(reinterpret_cast<char*>(base + imp->Name), dll) != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<char*>(byName->Name), function) != 0) continue;
            DWORD old;
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old);
            void* previous = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<uintptr_t>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
            return previous;
        }
    }
    return nullptr;
}

// Test names for the rows of a table, made from each row's own description: its words run
// together, each begun with a capital letter, everything but ASCII letters and digits left out
// (an apostrophe does not end a word; a double-byte character is left out whole, trail byte
// included). A name that an earlier row already has gets the row's index, so every name is
// unique.
inline std::string NameFromText(const std::string& what) {
    std::string name;
    bool wordStart = true;
    for (size_t i = 0; i < what.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(what[i]);
        if (c == '\'') continue;
        if (c >= 0x81 && i + 1 < what.size()) i++;  // a lead byte and its trail byte
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'), digit = c >= '0' && c <= '9';
        if (!letter && !digit) {
            wordStart = true;
            continue;
        }
        name += wordStart && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c);
        wordStart = false;
    }
    return name;
}

template <class Row>
std::string RowName(const std::vector<Row>& rows, size_t index) {
    std::string name = NameFromText(rows[index].what);
    if (name.empty()) name = "Row";
    for (size_t k = 0; k < index; k++)
        if (NameFromText(rows[k].what) == name) return name + "_" + std::to_string(index);
    return name;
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
// Every property access that reaches the installer's window while a recording runs: written or
// read, which control and property, an integer or text written, and the moment on the clock of
// the thread that made it (QueryPerformanceCounter, taken as the access begins). A test reads a
// handler's steps, their order and the time between them from here, on the handler's own thread,
// instead of watching the controls from a thread beside it.
struct PropertyAccess {
    bool write;
    int control, property;
    int32_t value;  // an integer written
    Text text;      // a text written
    LONGLONG ticks;
};

class PropertyLog {
public:
    static void Start() {
        std::lock_guard<std::mutex> lock(Mutex());
        List().clear();
        Recording() = true;
    }
    static std::vector<PropertyAccess> Stop() {
        std::lock_guard<std::mutex> lock(Mutex());
        Recording() = false;
        return List();
    }
    static LONGLONG Now() {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return now.QuadPart;
    }
    // Clock ticks in `milliseconds`, rounded down as the run time's own delay rounds them.
    static LONGLONG Ticks(uint32_t milliseconds) { return Frequency() * milliseconds / 1000; }
    static LONGLONG Milliseconds(LONGLONG ticks) { return ticks * 1000 / Frequency(); }

    // `start` with its window wrapped in a recorder that passes every call on unchanged.
    static const runtime::WindowTemplate& Wrap(const runtime::WindowTemplate& start) {
        static runtime::WindowTemplate wrapped;
        RealCreate() = start.create;
        wrapped = start;
        wrapped.create = &Create;
        return wrapped;
    }

private:
    class RecordingWindow : public runtime::HostedWindow {
    public:
        explicit RecordingWindow(runtime::HostedWindow* real) : real_(real) {}
        HWND Handle() const override { return real_->Handle(); }
        void Show() override { real_->Show(); }
        bool WriteProperty(int control, int property, const runtime::PropertyValue& value) override {
            Add({true, control, property, value.i, value.kind == runtime::PropertyValue::String ? value.text : Text(), Now()});
            return real_->WriteProperty(control, property, value);
        }
        bool ReadProperty(int control, int property, runtime::PropertyValue& out) override {
            Add({false, control, property, 0, Text(), Now()});
            return real_->ReadProperty(control, property, out);
        }

    private:
        runtime::HostedWindow* real_;
    };

    static runtime::HostedWindow* Create(const runtime::WindowTemplate& templ) {
        runtime::HostedWindow* real = RealCreate() ? RealCreate()(templ) : nullptr;
        return real ? new RecordingWindow(real) : nullptr;
    }
    static void Add(PropertyAccess access) {
        std::lock_guard<std::mutex> lock(Mutex());
        if (Recording()) List().push_back(std::move(access));
    }
    static LONGLONG Frequency() {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }
    static std::mutex& Mutex() { static std::mutex m; return m; }
    static std::vector<PropertyAccess>& List() { static std::vector<PropertyAccess> l; return l; }
    static bool& Recording() { static bool r = false; return r; }
    static runtime::HostedWindow* (*&RealCreate())(const runtime::WindowTemplate&) {
        static runtime::HostedWindow* (*create)(const runtime::WindowTemplate&) = nullptr;
        return create;
    }
};

// ---------------------------------------------------------------------------------------------
// The installer's real window, loaded once per test process the way the program entry loads it,
// its property accesses open to PropertyLog.
inline void LoadInstallerWindow(const runtime::WindowTemplate& given = installer::kStartWindowTemplate) {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    const runtime::WindowTemplate& start = PropertyLog::Wrap(given);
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

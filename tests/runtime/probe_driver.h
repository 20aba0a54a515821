// Starts rt_probe.exe in a mode, answers the run-time error box it may show, and reports the
// exit code, the box's text and the probe's marker files.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace probe {

inline std::string Utf8(const std::wstring& w) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

inline std::wstring ExeFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path);
    return p.substr(0, p.rfind(L'\\'));
}

// A fresh, empty scratch folder (ASCII path) for one run's markers.
inline std::wstring ScratchFolder(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring dir = std::wstring(temp) + L"qv_rt_" + name;
    CreateDirectoryW(dir.c_str(), nullptr);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*.txt").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do DeleteFileW((dir + L"\\" + fd.cFileName).c_str());
        while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    return dir;
}

// A marker file's lines, as the probe wrote them (ANSI bytes).
inline std::vector<std::string> Lines(const std::wstring& dir, const wchar_t* name) {
    std::vector<std::string> lines;
    HANDLE h = CreateFileW((dir + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lines;
    std::string bytes(GetFileSize(h, nullptr), '\0');
    DWORD read = 0;
    if (!bytes.empty()) ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(h);
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); i++) {
        if (bytes[i] == '\n') { lines.push_back(bytes.substr(start, i - start)); start = i + 1; }
    }
    return lines;
}

struct Box {
    std::wstring caption;
    std::wstring text;
    bool found = false;
};

struct Run {
    DWORD exitCode = 0;
    bool finished = false;
    std::vector<Box> boxes;
};

inline std::wstring TextOf(HWND hwnd) {
    wchar_t buf[1024] = L"";
    GetWindowTextW(hwnd, buf, 1024);
    return buf;
}

inline BOOL CALLBACK LongestStatic(HWND child, LPARAM lp) {
    wchar_t cls[32];
    GetClassNameW(child, cls, 32);
    std::wstring t = TextOf(child);
    auto* best = reinterpret_cast<std::wstring*>(lp);
    if (lstrcmpiW(cls, L"Static") == 0 && t.size() > best->size()) *best = t;
    return TRUE;
}

// The message text of a message box: the static with id 0xFFFF, else its longest static.
inline std::wstring BoxText(HWND box) {
    wchar_t buf[1024] = L"";
    if (GetDlgItemTextW(box, 0xFFFF, buf, 1024) && buf[0]) return buf;
    std::wstring best;
    EnumChildWindows(box, LongestStatic, reinterpret_cast<LPARAM>(&best));
    return best;
}

struct FindBox {
    DWORD pid;
    HWND box;
};

inline BOOL CALLBACK MatchBox(HWND hwnd, LPARAM lp) {
    auto* f = reinterpret_cast<FindBox*>(lp);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    wchar_t cls[32];
    GetClassNameW(hwnd, cls, 32);
    if (owner == f->pid && IsWindowVisible(hwnd) && lstrcmpW(cls, L"#32770") == 0) {
        f->box = hwnd;
        return FALSE;
    }
    return TRUE;
}

// A visible dialog-class window of the process: the message box.
inline HWND FindProcessBox(DWORD pid) {
    FindBox f{pid, nullptr};
    EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&f));
    return f.box;
}

// Starts the probe in a mode and waits for it to end, confirming every box it shows with OK.
// confirm=false leaves the boxes open: the probe must end by other means.
// exe: a copy of the probe elsewhere, or empty for the one built next to the test.
inline Run Start(const std::wstring& mode, const std::wstring& dir, const wchar_t* workingFolder = nullptr,
                 bool confirm = true, std::wstring exe = std::wstring(), DWORD timeoutMs = 20000) {
    SetEnvironmentVariableW(L"QV_PROBE_MODE", mode.c_str());
    SetEnvironmentVariableW(L"QV_PROBE_DIR", dir.c_str());
    if (exe.empty()) exe = ExeFolder() + L"\\rt_probe.exe";
    std::wstring line = L"\"" + exe + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    Run run;
    if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, workingFolder, &si, &pi)) {
        ADD_FAILURE() << "cannot start " << Utf8(exe) << ": " << GetLastError();
        return run;
    }
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) {
            run.finished = true;
            break;
        }
        HWND box = FindProcessBox(pi.dwProcessId);
        if (box && (confirm || run.boxes.empty())) {
            Sleep(300);  // let the box draw its texts and the probe look at itself meanwhile
            Box b{TextOf(box), BoxText(box), true};
            run.boxes.push_back(b);
            if (!confirm) continue;
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
            // wait for that box to go before looking for another
            for (int i = 0; i < 100 && IsWindow(box) && IsWindowVisible(box); i++) Sleep(20);
        }
    }
    if (!run.finished) {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return run;
}

}  // namespace probe

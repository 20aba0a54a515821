// Shell services: the folder dialog, shortcuts, opening a web address, starting a program.
#include <shlobj.h>
#include <shellapi.h>

#include <vector>

#include "internal.h"
#include "scoped.h"

namespace runtime {
namespace {

// Remembers one window that was disabled for a modal dialog, together with whether it was enabled
// before, so that RestoreWindows can put back each window's earlier state instead of enabling
// every window.
struct DisabledWindow {
    HWND hwnd;
    bool wasEnabled;
};

// The program's own top-level windows, disabled while a modal dialog runs.
std::vector<DisabledWindow> DisableTopLevelWindows() {
    std::vector<DisabledWindow> list;
    ForEachLiveWindow(
        [](HostedWindow* w, void* context) {
            HWND h = w->Handle();
            // Only live top-level windows are collected. Windows without a handle, destroyed
            // windows and windows with the WS_CHILD style are skipped.
            if (!h || !IsWindow(h) || (GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) return;
            static_cast<std::vector<DisabledWindow>*>(context)->push_back({h, IsWindowEnabled(h) != FALSE});
        },
        &list);
    // The enabled state of every collected window is read during the walk, before any of them is
    // disabled here.
    for (const DisabledWindow& d : list) EnableWindow(d.hwnd, FALSE);
    return list;
}

void RestoreWindows(const std::vector<DisabledWindow>& list) {
    for (const DisabledWindow& d : list) {
        // A window can be destroyed while the dialog runs, so its stale handle is checked with
        // IsWindow before it is enabled again.
        if (IsWindow(d.hwnd)) EnableWindow(d.hwnd, d.wasEnabled);
    }
}

HWND UiActiveWindow() {
    // GetActiveWindow only answers for the calling thread's queue. It is used on the UI thread, or
    // while no UI thread id is known yet (0). From any other thread, GetGUIThreadInfo asks for the
    // UI thread's active window, and the result is null if that call fails.
    if (GetCurrentThreadId() == UiThreadId() || UiThreadId() == 0) return GetActiveWindow();
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(UiThreadId(), &info) ? info.hwndActive : nullptr;
}

// Only the name after the last backslash is tested. For example, "C:\dir.v2\link" has no dot and
// so gets ".lnk", while "link.lnk" or "a.b" is kept as it is. The walk steps with NextChar rather
// than byte by byte.
bool LastComponentHasDot(const Text& path) {
    const char* last = LastBackslash(path.c_str());
    const char* name = last ? last + 1 : path.c_str();
    for (const char* p = name; *p; p = NextChar(p)) {
        if (*p == '.') return true;
    }
    return false;
}

}  // namespace

Text BrowseForFolder(const Text& prompt, bool includeFiles) {
    // The owner and the foreground window are captured before the program's windows are disabled,
    // so that both can be handed back after the dialog closes.
    HWND owner = UiActiveWindow();
    HWND previousForeground = GetForegroundWindow();
    std::vector<DisabledWindow> disabled = DisableTopLevelWindows();

    char display[MAX_PATH] = "";
    BROWSEINFOA bi = {};
    bi.hwndOwner = owner;
    bi.pidlRoot = nullptr;  // the desktop
    bi.pszDisplayName = display;
    bi.lpszTitle = prompt.c_str();
    // BIF_EDITBOX adds a field where a path can be typed. With includeFiles, files are listed
    // beside the folders, so a file can be picked.
    bi.ulFlags = BIF_EDITBOX | (includeFiles ? BIF_BROWSEINCLUDEFILES : 0);
    LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);

    // The windows are enabled again before focus is restored, because a disabled window cannot
    // become the active window.
    RestoreWindows(disabled);
    if (previousForeground && IsWindow(previousForeground)) SetForegroundWindow(previousForeground);
    if (owner && IsWindow(owner)) SetActiveWindow(owner);

    if (!pidl) return Text();
    char path[MAX_PATH];
    // SHGetPathFromIDListA fails for items that have no file-system path, which gives an empty
    // result. The item list is freed in either case.
    Text result = SHGetPathFromIDListA(pidl, path) ? Text(path) : Text();
    CoTaskMemFree(pidl);
    return result;
}

bool CreateShortcut(const Text& linkName, const Text& target, const Text& description,
                    const Text& arguments, const Text& workingFolder) {
    Text link = linkName;
    // A name without a dot in its last part becomes a .lnk file, and the length check then covers
    // the added extension.
    if (!LastComponentHasDot(link)) link += ".lnk";
    // The + 1 counts the terminator, so with MAX_PATH at 260, a name of 259 characters is the
    // longest that is accepted.
    if (link.size() + 1 > MAX_PATH) return false;

    ComRef<IShellLinkA> shellLink;
    // CoCreateInstance needs COM to be initialised on the calling thread. Otherwise it fails, and
    // so does this function.
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                shellLink.Out())))
        return false;
    ComRef<IPersistFile> file;
    if (FAILED(shellLink->QueryInterface(IID_IPersistFile, file.Out()))) return false;
    // The results of the setter calls are not checked. Only the result of Save decides the return
    // value.
    shellLink->SetPath(target.c_str());
    shellLink->SetShowCmd(SW_SHOW);
    if (!description.empty()) shellLink->SetDescription(description.c_str());
    if (!arguments.empty()) shellLink->SetArguments(arguments.c_str());
    if (!workingFolder.empty()) shellLink->SetWorkingDirectory(workingFolder.c_str());
    // IPersistFile::Save takes a wide path, so the name is widened here. TRUE makes the saved file
    // the object's current file.
    return SUCCEEDED(file->Save(Widen(link).c_str(), TRUE));
}

void OpenUrl(const Text& address) {
    HWND owner = FindWindowExA(nullptr, nullptr, nullptr, "Microsoft Internet Explorer");
    // The owner found above may be null, and the address is then opened without a parent window.
    // The shell's association for the address decides what opens it, and nothing is reported back.
    ShellExecuteA(owner, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool RunProgram(const Text& commandLine, bool wait, int showMode, const Text& applicationName) {
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');  // CreateProcessA may write into its command line
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    // STARTF_USESHOWWINDOW makes the new program's first ShowWindow use showMode, which is a SW_
    // value.
    si.wShowWindow = static_cast<WORD>(showMode);
    PROCESS_INFORMATION pi = {};
    // With no application name, CreateProcessA takes the program from the first token of the
    // command line.
    if (!CreateProcessA(applicationName.empty() ? nullptr : applicationName.c_str(), line.data(),
                        nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    ScopedHandle process(pi.hProcess), thread(pi.hThread);
    // With wait set, this blocks with no time limit until the program exits. Otherwise it waits at
    // most 1000 ms for the program to become idle for input. The result only reports whether the
    // program started.
    if (wait) WaitForSingleObject(process.Get(), INFINITE);
    else WaitForInputIdle(process.Get(), 1000);
    return true;
}

}  // namespace runtime

// Brannoch: the stand-in for the product's main program. It shows how it was started - the
// command line it received and its current folder - in a window titled "Quorvane".
//
// For tests: when QV_PRODUCT_REPORT names a file, the same two texts are appended to it, each
// followed by "\n"; when QV_PRODUCT_CLOSE_MS holds a number, the window closes itself after that
// many milliseconds, so a test run leaves no process behind.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

constexpr UINT_PTR kCloseTimer = 1;

std::string CurrentFolder() {
    char buf[MAX_PATH * 2] = {};
    DWORD n = GetCurrentDirectoryA(sizeof(buf), buf);
    return n > 0 && n < sizeof(buf) ? std::string(buf, n) : std::string();
}

std::string EnvironmentText(const char* name) {
    char buf[MAX_PATH * 2] = {};
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof(buf));
    return n > 0 && n < sizeof(buf) ? std::string(buf, n) : std::string();
}

void AppendReport(const std::string& reportFile, const std::string& line1, const std::string& line2) {
    HANDLE h = CreateFileA(reportFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::string text = line1 + "\n" + line2 + "\n";
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_SIZE: {
        HWND view = GetWindow(hwnd, GW_CHILD);
        if (view) MoveWindow(view, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
        return 0;
    }
    case WM_TIMER:
        if (wp == kCloseTimer) DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCmd) {
    std::string commandLine = GetCommandLineA();
    std::string folder = CurrentFolder();

    std::string reportFile = EnvironmentText("QV_PRODUCT_REPORT");
    if (!reportFile.empty()) AppendReport(reportFile, commandLine, folder);

    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "QuorvaneMain";
    if (!RegisterClassA(&wc)) return 1;

    HWND hwnd = CreateWindowA(wc.lpszClassName, "Quorvane", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 560, 200, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 1;

    std::string shown = "命令行：" + commandLine + "\r\n当前文件夹：" + folder;
    CreateWindowA("EDIT", shown.c_str(),
                  WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL, 0, 0, 0, 0,
                  hwnd, nullptr, instance, nullptr);
    RECT rc;
    GetClientRect(hwnd, &rc);
    SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(rc.right, rc.bottom));

    int closeAfter = std::atoi(EnvironmentText("QV_PRODUCT_CLOSE_MS").c_str());
    if (closeAfter > 0) SetTimer(hwnd, kCloseTimer, static_cast<UINT>(closeAfter), nullptr);

    ShowWindow(hwnd, showCmd);
    UpdateWindow(hwnd);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}

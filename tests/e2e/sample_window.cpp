// A tiny stand-in for the installer's window, used to prove the end-to-end harness by itself:
// a centred 571 x 375 layered popup with a blue background that drags the window, a red box at
// 531,8 that ends the program with 7 when clicked, Esc and Alt+F4 that close it (exit code 0),
// typed characters collected into the window's title (readable from outside), and F2 that opens
// the folder dialog and puts its result (or "<none>") into the title.
// At start it writes its current folder and %TEMP% to the file named by SAMPLE_REPORT.
#include <windows.h>
#include <shlobj.h>

#include <string>

namespace {

// The red box covers x 531..562 and y 8..39, since both the paint loop and PtInRect leave out the
// right and bottom edges.
constexpr int kWidth = 571, kHeight = 375;
constexpr RECT kCloseBox{531, 8, 563, 40};
constexpr COLORREF kBackground = RGB(40, 90, 160);
constexpr COLORREF kClose = RGB(200, 30, 30);

bool pressedOnClose = false;
std::wstring typed;

void Paint(HWND hwnd) {
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = kWidth;
    // A negative height makes the DIB top-down, so row 0 of px is the window's top row and px[y *
    // kWidth + x] addresses client point x,y directly.
    bi.bmiHeader.biHeight = -kHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    auto* px = static_cast<uint32_t*>(bits);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            bool close = x >= kCloseBox.left && x < kCloseBox.right && y >= kCloseBox.top &&
                         y < kCloseBox.bottom;
            COLORREF c = close ? kClose : kBackground;
            // COLORREF keeps red in the low byte, while the DIB wants 0xAARRGGBB with full alpha,
            // so the channels are reordered: kBackground RGB(40, 90, 160) becomes 0xFF285AA0.
            px[y * kWidth + x] = 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        }
    POINT src{0, 0};
    SIZE size{kWidth, kHeight};
    // With AC_SRC_ALPHA the per-pixel alpha is used, and since every pixel has alpha 255 no
    // premultiplying is needed.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // The layered window keeps this bitmap as its whole picture, so no WM_PAINT handling is
    // needed; the window is painted once, in WinMain.
    UpdateLayeredWindow(hwnd, screen, nullptr, &size, mem, &src, 0, &blend, ULW_ALPHA);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

bool InCloseBox(LPARAM lp) {
    // The cast to short keeps the sign, so a release left or above the window while captured gives
    // negative coordinates instead of large ones.
    POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    return PtInRect(&kCloseBox, p);
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        if (InCloseBox(lp)) {
            pressedOnClose = true;
            // With the capture, the button-up arrives even when released outside the window, and
            // exit needs both press and release inside the box.
            SetCapture(hwnd);
        } else {
            ReleaseCapture();
            // Faking a caption press hands the drag to the system's move loop, so the whole blue
            // area acts as a title bar.
            SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        }
        return 0;
    case WM_LBUTTONUP:
        if (pressedOnClose) {
            ReleaseCapture();
            pressedOnClose = false;
            // Ends at once with 7, bypassing the message loop, so a click on the box is told apart
            // from Esc or Alt+F4, which end with 0.
            if (InCloseBox(lp)) ExitProcess(7);
        }
        return 0;
    case WM_KEYDOWN:
        // WM_CLOSE reaches DefWindowProcW, which destroys the window; WM_DESTROY then posts quit
        // with 0, the exit code WinMain returns. Alt+F4 takes the same path through the system
        // menu that WS_SYSMENU provides.
        if (wp == VK_ESCAPE) PostMessageW(hwnd, WM_CLOSE, 0, 0);
        if (wp == VK_F2) {
            BROWSEINFOA bi{};
            bi.hwndOwner = hwnd;
            bi.lpszTitle = "pick";
            bi.ulFlags = BIF_EDITBOX;
            char path[MAX_PATH] = "<none>";
            if (LPITEMIDLIST pidl = SHBrowseForFolderA(&bi)) {
                SHGetPathFromIDListA(pidl, path);
                CoTaskMemFree(pidl);
            }
            SetWindowTextA(hwnd, path);
        }
        return 0;
    case WM_CHAR:
        typed.push_back(static_cast<wchar_t>(wp));
        SetWindowTextW(hwnd, typed.c_str());
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void WriteReport() {
    wchar_t report[MAX_PATH];
    // Returns 0 when SAMPLE_REPORT is unset, and then no report is written.
    if (!GetEnvironmentVariableW(L"SAMPLE_REPORT", report, MAX_PATH)) return;
    wchar_t cwd[MAX_PATH] = {}, temp[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
    std::wstring text = std::wstring(cwd) + L"\n" + temp + L"\n";
    HANDLE f = CreateFileW(report, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written;
    // The report is UTF-16 without a byte-order mark, two lines, size in bytes being characters
    // times two.
    WriteFile(f, text.data(), DWORD(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(f);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WriteReport();
    OleInitialize(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = L"QvSampleWindow";
    RegisterClassW(&wc);
    // Centring by integer division: on a 1024 x 768 screen, (1024 - 571) / 2 = 226 and (768 - 375)
    // / 2 = 196.
    int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    HWND hwnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_APPWINDOW, wc.lpszClassName, L"sample",
                                WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, x, y, kWidth, kHeight,
                                nullptr, nullptr, instance, nullptr);
    // Painted before ShowWindow, so the window never appears without its picture.
    Paint(hwnd);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    MSG msg;
    // GetMessageW gives 0 on quit and -1 on error; > 0 stops the loop on both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

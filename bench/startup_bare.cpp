// The yardstick for start-up: the least a program can do to show a 571 x 375 picture in a
// layered window (one filled premultiplied bitmap, UpdateLayeredWindow, show), then idle.
#include <windows.h>

static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_QUIT from here makes GetMessageW return 0, which ends WinMain's loop.
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const int w = 571, h = 375;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"BareLayered";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_APPWINDOW, wc.lpszClassName, L"", WS_POPUP,
                                (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                                (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, nullptr, nullptr,
                                instance, nullptr);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down, so p[0] is the top-left pixel.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // UpdateLayeredWindow reads the picture from the bitmap selected into this memory DC.
    SelectObject(dc, bitmap);
    DWORD* p = static_cast<DWORD*>(bits);
    // The top byte is alpha; at 0xFF the pixel is opaque, so premultiplying leaves its colour
    // bytes unchanged.
    for (int i = 0; i < w * h; ++i) p[i] = 0xFF1B1F4B;
    POINT source{0, 0};
    SIZE size{w, h};
    // Constant alpha 255 with AC_SRC_ALPHA means only the per-pixel alpha decides blending.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd, nullptr, nullptr, &size, dc, &source, 0, &blend, ULW_ALPHA);
    ShowWindow(hwnd, SW_SHOW);
    MSG msg;
    // The `> 0` test also stops the loop on the -1 error return, not just on WM_QUIT.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

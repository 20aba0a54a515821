#include "gdip.h"

namespace skin::gdip {

#define QV_GDIP_DEFINE(name) decltype(&::Gdiplus::DllExports::name) name = nullptr;
QV_GDIP_FLAT(QV_GDIP_DEFINE)
#undef QV_GDIP_DEFINE
decltype(&::Gdiplus::GdiplusStartup) GdiplusStartup = nullptr;
decltype(&::Gdiplus::GdiplusShutdown) GdiplusShutdown = nullptr;

template <typename F>
static bool Bind(HMODULE dll, F& fn, const char* name) {
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    return fn != nullptr;
}

bool Load() {
    static HMODULE dll = nullptr;
    if (dll) return true;
    // System32 only: never a gdiplus.dll lying next to the installer.
    HMODULE module = LoadLibraryExW(L"gdiplus.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return false;
    bool ok = Bind(module, GdiplusStartup, "GdiplusStartup") &&
              Bind(module, GdiplusShutdown, "GdiplusShutdown");
#define QV_GDIP_BIND(name) ok = ok && Bind(module, name, #name);
    QV_GDIP_FLAT(QV_GDIP_BIND)
#undef QV_GDIP_BIND
    if (!ok) {
        FreeLibrary(module);
        return false;
    }
    dll = module;
    return true;
}

}  // namespace skin::gdip

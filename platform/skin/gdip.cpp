/*
 * Defines the GDI+ entry points that the header declares, each null until bound, and fills them
 * from a gdiplus.dll loaded at run time. Load loads System32's copy once and passes it to Bind,
 * which looks up every name. If any name is missing, all pointers are cleared and the module is
 * freed.
 */
#include "gdip.h"

namespace skin::gdip {

#define QV_GDIP_DEFINE(name) decltype(&::Gdiplus::DllExports::name) name = nullptr;
QV_GDIP_FLAT(QV_GDIP_DEFINE)
#undef QV_GDIP_DEFINE
decltype(&::Gdiplus::GdiplusStartup) GdiplusStartup = nullptr;
decltype(&::Gdiplus::GdiplusShutdown) GdiplusShutdown = nullptr;

namespace {

template <typename F>
bool BindOne(HMODULE dll, F& fn, const char* name) {
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    return fn != nullptr;
}

void UnbindAll() {
    GdiplusStartup = nullptr;
    GdiplusShutdown = nullptr;
#define QV_GDIP_CLEAR(name) name = nullptr;
    QV_GDIP_FLAT(QV_GDIP_CLEAR)
#undef QV_GDIP_CLEAR
}

}  // namespace

bool Bind(HMODULE module) {
    bool ok = module && BindOne(module, GdiplusStartup, "GdiplusStartup") &&
              BindOne(module, GdiplusShutdown, "GdiplusShutdown");
// Once ok is false, && skips every later lookup, and UnbindAll then clears the pointers already
// set.
#define QV_GDIP_BIND(name) ok = ok && BindOne(module, name, #name);
    QV_GDIP_FLAT(QV_GDIP_BIND)
#undef QV_GDIP_BIND
    if (!ok) UnbindAll();
    return ok;
}

bool Load() {
    static HMODULE dll = nullptr;
    // After a failure dll stays null, so a later call tries the load again.
    if (dll) return true;
    // System32 only: never a gdiplus.dll lying next to the installer.
    HMODULE module = LoadLibraryExW(L"gdiplus.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return false;
    if (!Bind(module)) {
        FreeLibrary(module);
        return false;
    }
    dll = module;  // kept for the life of the process, as the bound pointers are
    return true;
}

}  // namespace skin::gdip

// GDI+ is bound at run time all or nothing: a module that lacks a function the kit calls leaves
// no pointer bound (none may point into a module that its caller then frees), and System32's
// gdiplus.dll binds every one.
#include <gtest/gtest.h>
#include <windows.h>

#include "gdip.h"

namespace {

namespace gdip = skin::gdip;

int Listed() {
    int n = 2;  // GdiplusStartup, GdiplusShutdown
#define QV_COUNT(name) ++n;
    QV_GDIP_FLAT(QV_COUNT)
#undef QV_COUNT
    return n;
}
int Bound() {
    int n = (gdip::GdiplusStartup != nullptr) + (gdip::GdiplusShutdown != nullptr);
#define QV_COUNT(name) n += gdip::name != nullptr;
    QV_GDIP_FLAT(QV_COUNT)
#undef QV_COUNT
    return n;
}

TEST(GdiplusBinding, ModuleThatLacksAFunctionLeavesNoneBound) {
    // This program exports GdiplusStartup, GdiplusShutdown and GdipCreateBitmapFromScan0 of
    // GDI+'s functions (gdip_stand_in.c): those bind, then the next lookup fails.
    HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_NE(GetProcAddress(self, "GdipCreateBitmapFromScan0"), nullptr);
    EXPECT_FALSE(gdip::Bind(self));
    EXPECT_EQ(Bound(), 0);
    EXPECT_FALSE(gdip::Bind(nullptr));
    EXPECT_EQ(Bound(), 0);
}

TEST(GdiplusBinding, SystemGdiplusBindsEveryFunctionTheKitCalls) {
    ASSERT_TRUE(gdip::Load());
    EXPECT_EQ(Bound(), Listed());
    EXPECT_TRUE(gdip::Load());  // once: a second call keeps what is bound
    EXPECT_EQ(Bound(), Listed());
}

}  // namespace

// GDI+ bound at run time: the exe must not import gdiplus.dll statically (the process narrows its
// DLL search first), so every flat function the kit calls is looked up once in System32's copy.
// The pointers carry the headers' own types; the headers' declarations are never called. A
// function enters the list when the kit starts to call it: a gdiplus.dll without a function
// the kit never calls must still give a window.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

namespace skin::gdip {

using namespace Gdiplus;

#define QV_GDIP_FLAT(X) \
    X(GdipCreateBitmapFromScan0) X(GdipCreateBitmapFromStream) X(GdipDisposeImage) \
    X(GdipGetImageWidth) X(GdipGetImageHeight) X(GdipGetImageGraphicsContext) \
    X(GdipDeleteGraphics) X(GdipGraphicsClear) \
    X(GdipSetSmoothingMode) X(GdipSetTextRenderingHint) X(GdipSetInterpolationMode) \
    X(GdipSetPixelOffsetMode) X(GdipSetCompositingMode) X(GdipSetCompositingQuality) \
    X(GdipDrawImageRectI) \
    X(GdipCreateSolidFill) X(GdipCreateLineBrushI) X(GdipDeleteBrush) \
    X(GdipCreatePen1) X(GdipCreatePen2) X(GdipDeletePen) X(GdipSetPenLineJoin) \
    X(GdipCreatePath) X(GdipDeletePath) X(GdipAddPathArc) X(GdipAddPathLine) \
    X(GdipClosePathFigure) X(GdipFillPath) X(GdipDrawPath) X(GdipFillRectangle) \
    X(GdipCreateFontFamilyFromName) X(GdipGetGenericFontFamilySansSerif) X(GdipGetFamilyName) \
    X(GdipCreateFont) X(GdipDeleteFont) X(GdipGetFontHeight) \
    X(GdipStringFormatGetGenericTypographic) X(GdipCloneStringFormat) X(GdipDeleteStringFormat) \
    X(GdipSetStringFormatAlign) X(GdipSetStringFormatLineAlign) X(GdipSetStringFormatFlags) \
    X(GdipDrawString) X(GdipMeasureString) X(GdipAddPathString) \
    X(GdipSetClipRectI) X(GdipResetClip) \
    X(GdipCreateMatrix2) X(GdipDeleteMatrix) X(GdipTransformPath) \
    X(GdipCreateHICONFromBitmap) X(GdipBitmapLockBits) X(GdipBitmapUnlockBits)

#define QV_GDIP_DECLARE(name) extern decltype(&::Gdiplus::DllExports::name) name;
QV_GDIP_FLAT(QV_GDIP_DECLARE)
#undef QV_GDIP_DECLARE
extern decltype(&::Gdiplus::GdiplusStartup) GdiplusStartup;
extern decltype(&::Gdiplus::GdiplusShutdown) GdiplusShutdown;

// Loads gdiplus.dll from System32 and binds every function, once. False when a function is
// missing: then nothing is bound and the DLL is let go.
bool Load();
// Binds every function from a loaded module: all or none. A failure leaves every pointer null,
// so that none points into a module its caller may go on to free.
bool Bind(HMODULE module);

}  // namespace skin::gdip

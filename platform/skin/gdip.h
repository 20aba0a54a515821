// GDI+ bound at run time: the exe must not import gdiplus.dll statically (the process narrows its
// DLL search first), so every flat function the kit uses is looked up once in System32's copy.
// The pointers carry the headers' own types; the headers' declarations are never called.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

namespace skin::gdip {

using namespace Gdiplus;

#define QV_GDIP_FLAT(X) \
    X(GdipCreateBitmapFromScan0) X(GdipCreateBitmapFromStream) X(GdipDisposeImage) \
    X(GdipGetImageWidth) X(GdipGetImageHeight) X(GdipGetImageGraphicsContext) \
    X(GdipDeleteGraphics) X(GdipGraphicsClear) X(GdipFlush) \
    X(GdipSetSmoothingMode) X(GdipSetTextRenderingHint) X(GdipSetInterpolationMode) \
    X(GdipSetPixelOffsetMode) X(GdipSetCompositingMode) X(GdipSetCompositingQuality) \
    X(GdipDrawImageRectI) X(GdipDrawImageRectRectI) \
    X(GdipCreateSolidFill) X(GdipCreateLineBrushI) X(GdipDeleteBrush) \
    X(GdipCreatePen1) X(GdipCreatePen2) X(GdipDeletePen) X(GdipSetPenLineJoin) \
    X(GdipCreatePath) X(GdipDeletePath) X(GdipAddPathArc) X(GdipAddPathLine) \
    X(GdipClosePathFigure) X(GdipFillPath) X(GdipDrawPath) \
    X(GdipFillRectangle) X(GdipFillEllipse) X(GdipDrawEllipse) X(GdipDrawLine) \
    X(GdipCreateFontFamilyFromName) X(GdipDeleteFontFamily) X(GdipIsStyleAvailable) \
    X(GdipGetGenericFontFamilySansSerif) X(GdipCreateFont) X(GdipDeleteFont) X(GdipGetFontHeight) \
    X(GdipStringFormatGetGenericTypographic) X(GdipCloneStringFormat) X(GdipDeleteStringFormat) \
    X(GdipSetStringFormatAlign) X(GdipSetStringFormatLineAlign) X(GdipSetStringFormatFlags) \
    X(GdipDrawString) X(GdipMeasureString) X(GdipSetClipRectI) X(GdipResetClip) \
    X(GdipSetWorldTransform) X(GdipResetWorldTransform) X(GdipCreateMatrix2) X(GdipDeleteMatrix) \
    X(GdipCreateHICONFromBitmap) X(GdipGetFamilyName) \
    X(GdipAddPathString) X(GdipTransformPath) \
    X(GdipBitmapLockBits) X(GdipBitmapUnlockBits)

#define QV_GDIP_DECLARE(name) extern decltype(&::Gdiplus::DllExports::name) name;
QV_GDIP_FLAT(QV_GDIP_DECLARE)
#undef QV_GDIP_DECLARE
extern decltype(&::Gdiplus::GdiplusStartup) GdiplusStartup;
extern decltype(&::Gdiplus::GdiplusShutdown) GdiplusShutdown;

// Loads gdiplus.dll from System32 and binds every function; false when any is missing.
bool Load();

}  // namespace skin::gdip

// Drawing helpers: images, their decoding, reduction and composition, and shapes on GDI+.
#include <algorithm>
#include <cstdint>

#include "kit.h"

namespace skin {

using namespace gdip;

// Returns 0 both for an empty size and for a size beyond INT32_MAX bytes, and callers take 0 to
// mean that no image can be made. For example, 30000 × 30000 × 4 = 3.6e9 is above 2147483647, so
// the result is 0.
size_t ImageBytes(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // In 64 bits: on the 32-bit build width * height * 4 wraps around for a large image.
    uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    return bytes <= uint64_t(INT32_MAX) ? size_t(bytes) : 0;
}

// A zero or negative side becomes 1 pixel, so a control of zero size still gets an image. Only a
// size that is too large gives an empty Image.
Image NewImage(int width, int height) {
    if (width <= 0) width = 1;
    if (height <= 0) height = 1;
    if (!ImageBytes(width, height)) return Image();
    GpBitmap* bitmap = nullptr;
    // With a stride of 0 and no pixel buffer, GDI+ allocates the bitmap's memory itself. If
    // creation fails, the bitmap stays null and the Image is empty.
    GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &bitmap);
    return Image(bitmap);
}

// Decodes an encoded image, such as a PNG in memory, and calls draw with it only while the decoded
// bitmap lives. Returns whether decoding worked.
bool WithDecoded(const uint8_t* bytes, uint32_t size,
                 const std::function<void(GpImage*, int, int)>& draw) {
    if (!bytes || !size) return false;
    // CreateStreamOnHGlobal needs movable global memory, so the bytes are copied into a block of
    // their own.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return false;
    void* copy = GlobalLock(memory);
    if (!copy) {
        GlobalFree(memory);
        return false;
    }
    memcpy(copy, bytes, size);
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    // With TRUE, the stream frees the memory when it is released. Before the stream exists, this
    // failure path has to free the memory itself.
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        GlobalFree(memory);
        return false;
    }
    // The decoded bitmap reads from the stream for as long as it lives.
    GpBitmap* decoded = nullptr;
    GdipCreateBitmapFromStream(stream, &decoded);
    if (decoded) {
        UINT w = 0, h = 0;
        GdipGetImageWidth(decoded, &w);
        GdipGetImageHeight(decoded, &h);
        draw(decoded, int(w), int(h));
        // The bitmap is disposed before the stream is released, for the reason given above.
        GdipDisposeImage(decoded);
    }
    stream->Release();
    return decoded != nullptr;
}

Image DecodeImage(const uint8_t* bytes, uint32_t size) {
    // A premultiplied copy of our own: premultiplied pixels compose fastest.
    Image result;
    // If decoding fails, the lambda never runs and the result stays an empty Image.
    WithDecoded(bytes, size, [&](GpImage* decoded, int w, int h) {
        result = NewImage(w, h);
        Graphics g = Canvas(result.get());
        // SourceCopy writes the decoded pixels, alpha included, straight into the new bitmap
        // instead of blending them onto its blank pixels.
        GdipSetCompositingMode(g.get(), CompositingModeSourceCopy);
        GdipDrawImageRectI(g.get(), decoded, 0, 0, w, h);
    });
    return result;
}

// The Surface owns its pixels in pixels_, and the GDI+ bitmap draws straight into them with a
// stride of width * 4. Blend and Reduce read and write the same words.
Surface::Surface(int width, int height) {
    size_t bytes = ImageBytes(width, height);
    if (!bytes) return;  // empty, or more than can be had: an empty surface
    width_ = width;
    height_ = height;
    // One uint32_t per pixel, all zero, which is fully transparent.
    pixels_.assign(bytes / 4, 0);
    GpBitmap* bitmap = nullptr;
    GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppPARGB,
                              reinterpret_cast<BYTE*>(pixels_.data()), &bitmap);
    bitmap_.reset(bitmap);
}

// Shrinks the sw × sh area of picture at (sx, sy) into the whole of into, which sets the target
// size. picture is cast to a bitmap in order to lock its bits.
bool Reduce(GpImage* picture, int sx, int sy, int sw, int sh, Surface& into) {
    int dw = into.Width(), dh = into.Height();
    if (!into || sw <= 0 || sh <= 0) return false;
    Rect area(sx, sy, sw, sh);
    BitmapData data = {};
    if (GdipBitmapLockBits(static_cast<GpBitmap*>(picture), &area, ImageLockModeRead,
                           PixelFormat32bppPARGB, &data) != Ok)
        return false;
    // Each target pixel averages the source block its footprint starts in, rounded to whole
    // pixels: at about half size, blocks of 2 x 2 or 2 x 3.
    std::vector<int> xs(size_t(dw) + 1), ys(size_t(dh) + 1);
    // For example, sw = 5 and dw = 2 give xs = {0, 2, 5}, which are blocks 2 and 3 wide. When
    // enlarging, sw = 2 and dw = 4 give {0, 0, 1, 1, 2}, and the max below widens each empty block
    // to one pixel.
    for (int i = 0; i <= dw; ++i) xs[i] = std::min(sw, int(int64_t(i) * sw / dw));
    for (int i = 0; i <= dh; ++i) ys[i] = std::min(sh, int(int64_t(i) * sh / dh));
    const auto* base = static_cast<const uint8_t*>(data.Scan0);
    uint32_t* out = into.Pixels();
    for (int y = 0; y < dh; ++y) {
        int y0 = ys[y], y1 = std::max(ys[y + 1], y0 + 1);
        for (int x = 0; x < dw; ++x) {
            int x0 = xs[x], x1 = std::max(xs[x + 1], x0 + 1);
            uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
            for (int yy = y0; yy < y1; ++yy) {
                // Rows are Stride bytes apart, and row 0 is the top of the locked area, so xx and
                // yy are relative to (sx, sy).
                const uint32_t* row = reinterpret_cast<const uint32_t*>(base + size_t(yy) * data.Stride);
                for (int xx = x0; xx < x1; ++xx, ++n) {
                    uint32_t p = row[xx];
                    sum[0] += p & 0xFF;
                    sum[1] += (p >> 8) & 0xFF;
                    sum[2] += (p >> 16) & 0xFF;
                    sum[3] += p >> 24;
                }
            }
            // Adding half of n rounds to the nearest value. For example, channel sum 5 over n = 2
            // gives (5 + 1) / 2 = 3.
            uint32_t h = n / 2;
            out[size_t(y) * dw + x] = ((sum[3] + h) / n) << 24 | ((sum[2] + h) / n) << 16 |
                                      ((sum[1] + h) / n) << 8 | ((sum[0] + h) / n);
        }
    }
    GdipBitmapUnlockBits(static_cast<GpBitmap*>(picture), &data);
    return true;
}

// Draws premultiplied pixels over a frame that is frameWidth pixels wide. Only the part inside
// clip is drawn, and x and y place the surface in frame coordinates.
void Blend(uint32_t* frame, int frameWidth, const RECT& clip, const Surface& s, int x, int y) {
    int left = std::max<int>(clip.left, x), right = std::min<int>(clip.right, x + s.Width());
    int top = std::max<int>(clip.top, y), bottom = std::min<int>(clip.bottom, y + s.Height());
    for (int row = top; row < bottom; ++row) {
        const uint32_t* src = s.Pixels() + size_t(row - y) * s.Width() + (left - x);
        uint32_t* dst = frame + size_t(row) * frameWidth + left;
        for (int n = right - left; n > 0; --n, ++src, ++dst) {
            uint32_t p = *src, a = p >> 24;
            // A fully opaque source pixel replaces the destination, and a zero alpha leaves it as
            // it is.
            if (a == 255) *dst = p;
            else if (a) {
                // dst = src + dst * (255 - a) / 255, two channels at a time.
                uint32_t d = *dst, k = 255 - a;
                // Red and blue (and alpha and green on the next line) share one word, with 8 spare
                // bits between them. Adding 0x80, then adding x >> 8 and shifting by 8, divides by
                // 255 with rounding. For example, channel 200 with k = 128 gives 25728, then
                // (25728 + 100) >> 8 = 100, where the exact value is 100.4.
                uint32_t rb = (d & 0x00FF00FF) * k + 0x00800080;
                uint32_t ag = ((d >> 8) & 0x00FF00FF) * k + 0x00800080;
                rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
                // Alpha and green were multiplied down in the low bytes, so after the same
                // rounding their results already sit in the high bytes and only need a mask, not a
                // shift.
                ag = (ag + ((ag >> 8) & 0x00FF00FF)) & 0xFF00FF00;
                *dst = p + (rb | ag);
            }
        }
    }
}

Graphics Canvas(GpImage* image) {
    Graphics g;
    // If there is no image or no context can be made, an empty Graphics is returned, and no
    // drawing settings are applied.
    if (!image || GdipGetImageGraphicsContext(image, g.out()) != Ok) return g;
    GdipSetSmoothingMode(g.get(), SmoothingModeAntiAlias);
    GdipSetTextRenderingHint(g.get(), TextRenderingHintAntiAlias);
    GdipSetInterpolationMode(g.get(), InterpolationModeHighQualityBicubic);
    GdipSetPixelOffsetMode(g.get(), PixelOffsetModeHalf);
    GdipSetCompositingQuality(g.get(), CompositingQualityHighSpeed);
    return g;
}

void Clear(GpGraphics* g, Argb color) { GdipGraphicsClear(g, color); }

Path RoundRect(float x, float y, float w, float h, float r) {
    Path path;
    GdipCreatePath(FillModeAlternate, path.out());
    float d = r * 2;
    // The corner diameter is capped by the width and the height. For example, w = 10 with r = 10
    // gives d = 10, so the two arcs meet in a half circle.
    if (d > w) d = w;
    if (d > h) d = h;
    // A diameter of 0.5 or less draws a plain rectangle: three sides, with the fourth added when
    // the figure is closed.
    if (d <= 0.5f) {
        GdipAddPathLine(path.get(), x, y, x + w, y);
        GdipAddPathLine(path.get(), x + w, y, x + w, y + h);
        GdipAddPathLine(path.get(), x + w, y + h, x, y + h);
    } else {
        // Arcs run clockwise from the top-left corner (180°) through the top-right, bottom-right
        // and bottom-left corners, and closing the figure joins them with straight sides.
        GdipAddPathArc(path.get(), x, y, d, d, 180, 90);
        GdipAddPathArc(path.get(), x + w - d, y, d, d, 270, 90);
        GdipAddPathArc(path.get(), x + w - d, y + h - d, d, d, 0, 90);
        GdipAddPathArc(path.get(), x, y + h - d, d, d, 90, 90);
    }
    GdipClosePathFigure(path.get());
    return path;
}

void Fill(GpGraphics* g, GpPath* path, Argb color) {
    Brush brush;
    GdipCreateSolidFill(color, reinterpret_cast<GpSolidFill**>(brush.out()));
    GdipFillPath(g, brush.get(), path);
}

void FillGradient(GpGraphics* g, GpPath* path, const RECT& box, Argb from, Argb to, bool vertical) {
    // One pixel beyond the box on each side: GDI+ wraps the gradient at its exact ends.
    Point a(box.left - 1, vertical ? box.top - 1 : box.top);
    // For a horizontal gradient, the ends are (left − 1, top) and (right + 1, top). For example,
    // the box {0, 0, 17, 17} gives (−1, 0) to (18, 0). For a vertical one, the ends are (left − 1,
    // top − 1) and (left, bottom + 1).
    Point b(vertical ? box.left : box.right + 1, vertical ? box.bottom + 1 : box.top);
    Brush brush;
    GdipCreateLineBrushI(&a, &b, from, to, WrapModeTileFlipXY,
                         reinterpret_cast<GpLineGradient**>(brush.out()));
    GdipFillPath(g, brush.get(), path);
}

void Stroke(GpGraphics* g, GpPath* path, Argb color, float width) {
    Pen pen;
    GdipCreatePen1(color, width, UnitPixel, pen.out());
    GdipDrawPath(g, pen.get(), path);
}

void FillBox(GpGraphics* g, float x, float y, float w, float h, Argb color) {
    Brush brush;
    GdipCreateSolidFill(color, reinterpret_cast<GpSolidFill**>(brush.out()));
    GdipFillRectangle(g, brush.get(), x, y, w, h);
}

// A null image is skipped, so an image that could not be made simply draws nothing.
void DrawImage(GpGraphics* g, GpImage* image, int x, int y, int w, int h) {
    if (image) GdipDrawImageRectI(g, image, x, y, w, h);
}

}  // namespace skin

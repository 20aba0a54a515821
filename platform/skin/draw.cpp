// Drawing helpers: images, shapes and text on GDI+.
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "kit.h"

namespace skin {

using namespace gdip;

const char* const kFontFace = "微软雅黑";

Image NewImage(int width, int height) {
    GpBitmap* bitmap = nullptr;
    GdipCreateBitmapFromScan0(width > 0 ? width : 1, height > 0 ? height : 1, 0,
                              PixelFormat32bppPARGB, nullptr, &bitmap);
    return Image(bitmap);
}

Image DecodeImage(const uint8_t* bytes, uint32_t size) {
    if (!bytes || !size) return Image();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return Image();
    void* p = GlobalLock(memory);
    memcpy(p, bytes, size);
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        GlobalFree(memory);
        return Image();
    }
    GpBitmap* decoded = nullptr;
    GdipCreateBitmapFromStream(stream, &decoded);
    Image result;
    if (decoded) {
        // Copy into a premultiplied bitmap of our own: the decoded one keeps reading the stream,
        // and premultiplied pixels compose fastest.
        UINT w = 0, h = 0;
        GdipGetImageWidth(decoded, &w);
        GdipGetImageHeight(decoded, &h);
        result = NewImage(int(w), int(h));
        Graphics g = Canvas(result.get());
        GdipSetCompositingMode(g.get(), CompositingModeSourceCopy);
        GdipDrawImageRectI(g.get(), decoded, 0, 0, int(w), int(h));
        GdipDisposeImage(decoded);
    }
    stream->Release();
    return result;
}

Graphics Canvas(GpImage* image) {
    Graphics g;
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
    if (d > w) d = w;
    if (d > h) d = h;
    if (d <= 0.5f) {
        GdipAddPathLine(path.get(), x, y, x + w, y);
        GdipAddPathLine(path.get(), x + w, y, x + w, y + h);
        GdipAddPathLine(path.get(), x + w, y + h, x, y + h);
    } else {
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

void FillRect(GpGraphics* g, float x, float y, float w, float h, Argb color) {
    Brush brush;
    GdipCreateSolidFill(color, reinterpret_cast<GpSolidFill**>(brush.out()));
    GdipFillRectangle(g, brush.get(), x, y, w, h);
}

void DrawImage(GpGraphics* g, GpImage* image, int x, int y, int w, int h) {
    if (image) GdipDrawImageRectI(g, image, x, y, w, h);
}

// ---------------------------------------------------------------------------------------------
// Fonts. The face is looked up once; where it is missing (as under Wine) an installed CJK face
// takes its place so that the texts stay legible.

static GpFontFamily* Family() {
    static GpFontFamily* family = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        std::wstring wanted = runtime::Widen(kFontFace, 936);
        const wchar_t* faces[] = {wanted.c_str(), L"Microsoft YaHei", L"WenQuanYi Micro Hei",
                                  L"文泉驿微米黑", L"SimHei", L"SimSun", L"Tahoma"};
        for (const wchar_t* face : faces) {
            if (GdipCreateFontFamilyFromName(face, nullptr, &family) == Ok && family) return;
            family = nullptr;
        }
        GdipGetGenericFontFamilySansSerif(&family);
    });
    return family;
}

static StringFormat Format(int horizontal, int vertical, bool wrap) {
    GpStringFormat* typographic = nullptr;
    GdipStringFormatGetGenericTypographic(&typographic);
    StringFormat format;
    GdipCloneStringFormat(typographic, format.out());
    INT flags = StringFormatFlagsMeasureTrailingSpaces;
    if (!wrap) flags |= StringFormatFlagsNoWrap;
    GdipSetStringFormatFlags(format.get(), flags);
    static const StringAlignment kAlign[] = {StringAlignmentNear, StringAlignmentCenter, StringAlignmentFar};
    GdipSetStringFormatAlign(format.get(), kAlign[horizontal < 0 || horizontal > 2 ? 0 : horizontal]);
    GdipSetStringFormatLineAlign(format.get(), kAlign[vertical < 0 || vertical > 2 ? 0 : vertical]);
    return format;
}

struct Measure {  // a 1 x 1 canvas to measure text on, and the cache of character widths
    Image image = NewImage(1, 1);
    Graphics g = Canvas(image.get());
    StringFormat format = Format(0, 0, false);
    std::unordered_map<wchar_t, float> widths;
};
static std::unordered_map<const TextStyle*, std::unique_ptr<Measure>>& Measures() {
    static std::unordered_map<const TextStyle*, std::unique_ptr<Measure>> all;
    return all;
}
static std::mutex measuresLock;

std::shared_ptr<TextStyle> MakeTextStyle(const Font& font) {
    auto style = std::shared_ptr<TextStyle>(new TextStyle, [](TextStyle* s) {
        std::lock_guard<std::mutex> hold(measuresLock);
        Measures().erase(s);
        delete s;
    });
    GpFontFamily* family = Family();
    int gdiStyle = (font.style & kBold ? FontStyleBold : 0) | (font.style & kItalic ? FontStyleItalic : 0);
    BOOL available = FALSE;
    GdipIsStyleAvailable(family, gdiStyle, &available);
    if (!available && (gdiStyle & FontStyleItalic)) {
        style->syntheticItalic = true;
        gdiStyle &= ~FontStyleItalic;
    }
    float size = font.size ? font.size : 12;
    if (GdipCreateFont(family, size, gdiStyle, UnitPixel, style->font.out()) != Ok)
        GdipCreateFont(family, size, FontStyleRegular, UnitPixel, style->font.out());
    style->effect = font.effect;
    {
        std::lock_guard<std::mutex> hold(measuresLock);
        auto& m = Measures()[style.get()];
        m.reset(new Measure);
        GdipGetFontHeight(style->font.get(), m->g.get(), &style->lineHeight);
    }
    return style;
}

float CharWidth(const TextStyle& style, wchar_t c) {
    std::lock_guard<std::mutex> hold(measuresLock);
    Measure& m = *Measures()[&style];
    auto it = m.widths.find(c);
    if (it != m.widths.end()) return it->second;
    RectF layout(0, 0, 10000, 1000), box;
    GdipMeasureString(m.g.get(), &c, 1, style.font.get(), &layout, m.format.get(), &box, nullptr, nullptr);
    m.widths[c] = box.Width;
    return box.Width;
}

// Slants the text for a face without an italic: a shear about the text's middle.
class Slant {
public:
    Slant(GpGraphics* g, const TextStyle& style, float middle) : g_(style.syntheticItalic ? g : nullptr) {
        if (!g_) return;
        GpMatrix* m = nullptr;
        GdipCreateMatrix2(1, 0, -0.2f, 1, 0.2f * middle, 0, &m);
        GdipSetWorldTransform(g_, m);
        GdipDeleteMatrix(m);
    }
    ~Slant() { if (g_) GdipResetWorldTransform(g_); }
private:
    GpGraphics* g_;
};

void DrawText(GpGraphics* g, const TextStyle& style, const std::wstring& text, float x, float y,
              float w, float h, int horizontal, int vertical, bool wrap, Argb color) {
    if (text.empty()) return;
    StringFormat format = Format(horizontal, vertical, wrap);
    Slant slant(g, style, y + h / 2);
    if (style.effect) {
        // A soft glow: the text in the effect colour, spread around its outline in two rings
        // whose layers add up to the effect's alpha next to the strokes.
        int alpha = int(style.effect >> 24);
        Argb rgb = style.effect & 0xFFFFFF;
        Brush inner, outer;
        GdipCreateSolidFill(Argb(alpha * 30 / 100) << 24 | rgb, reinterpret_cast<GpSolidFill**>(inner.out()));
        GdipCreateSolidFill(Argb(alpha * 12 / 100) << 24 | rgb, reinterpret_cast<GpSolidFill**>(outer.out()));
        for (int ring = 2; ring >= 1; --ring) {
            float r = ring == 1 ? 1.5f : 3.0f;
            for (int i = 0; i < 12; ++i) {
                float a = float(i) * 3.14159265f / 6;
                RectF box(x + r * std::cos(a), y + 1 + r * std::sin(a), w, h);
                GdipDrawString(g, text.c_str(), int(text.size()), style.font.get(), &box, format.get(),
                               ring == 1 ? inner.get() : outer.get());
            }
        }
    }
    Brush brush;
    GdipCreateSolidFill(color, reinterpret_cast<GpSolidFill**>(brush.out()));
    RectF box(x, y, w, h);
    GdipDrawString(g, text.c_str(), int(text.size()), style.font.get(), &box, format.get(), brush.get());
}

void DrawRun(GpGraphics* g, const TextStyle& style, const wchar_t* text, int count, float x, float y,
             Argb color) {
    if (count <= 0) return;
    StringFormat format = Format(0, 0, false);
    Brush brush;
    GdipCreateSolidFill(color, reinterpret_cast<GpSolidFill**>(brush.out()));
    RectF box(x, y, 100000, style.lineHeight + 4);
    GdipDrawString(g, text, count, style.font.get(), &box, format.get(), brush.get());
}

}  // namespace skin

// Text on GDI+: the font of a font record, character widths measured once, lines broken to a
// width, and drawing them aligned in a box, with the slant and the glow effect as outlines.
#include <algorithm>
#include <cwchar>
#include <mutex>
#include <unordered_map>

#include "kit.h"

namespace skin {

using namespace gdip;

const char* const kFontFace = "微软雅黑";

// Fonts. The face is looked up once; where it is missing (as under Wine) an installed CJK face
// takes its place so that the texts stay legible.

static bool standIn = false;  // the wanted face is missing and another one draws

static GpFontFamily* Family() {
    static GpFontFamily* family = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        std::wstring wanted = runtime::Widen(kFontFace);
        const wchar_t* faces[] = {wanted.c_str(), L"Microsoft YaHei", L"WenQuanYi Micro Hei",
                                  L"文泉驿微米黑", L"SimHei", L"SimSun", L"Tahoma"};
        for (const wchar_t* face : faces) {
            if (GdipCreateFontFamilyFromName(face, nullptr, &family) == Ok && family) break;
            family = nullptr;
        }
        if (!family) GdipGetGenericFontFamilySansSerif(&family);
        // A system may hand out a substitute under the asked name: go by the name it reports.
        WCHAR name[LF_FACESIZE] = {};
        GdipGetFamilyName(family, name, LANG_NEUTRAL);
        standIn = wanted != name && std::wstring(L"Microsoft YaHei") != name;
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

static std::shared_ptr<TextStyle> NewTextStyle(const Font& font);

// Controls with the same font record share one font and one cache of widths.
std::shared_ptr<TextStyle> MakeTextStyle(const Font& font) {
    static std::mutex lock;
    static std::vector<std::pair<Font, std::weak_ptr<TextStyle>>> made;
    std::lock_guard<std::mutex> hold(lock);
    for (auto& [f, style] : made)
        if (f.size == font.size && f.style == font.style && f.effect == font.effect)
            if (auto alive = style.lock()) return alive;
    auto style = NewTextStyle(font);
    made.emplace_back(font, style);
    return style;
}

static std::shared_ptr<TextStyle> NewTextStyle(const Font& font) {
    auto style = std::shared_ptr<TextStyle>(new TextStyle, [](TextStyle* s) {
        std::lock_guard<std::mutex> hold(measuresLock);
        Measures().erase(s);
        delete s;
    });
    GpFontFamily* family = Family();
    int gdiStyle = font.style & kBold ? FontStyleBold : 0;
    // Italic is always a slant of the upright face: the same look on every system, also where
    // a stand-in face claims an italic that it then draws upright.
    style->syntheticItalic = (font.style & kItalic) != 0;
    float size = font.size ? font.size : 12;
    if (GdipCreateFont(family, size, gdiStyle, UnitPixel, style->font.out()) != Ok)
        GdipCreateFont(family, size, FontStyleRegular, UnitPixel, style->font.out());
    style->gdiStyle = gdiStyle;
    style->size = size;
    style->effect = font.effect;
    style->em = size;
    {
        std::lock_guard<std::mutex> hold(measuresLock);
        auto& m = Measures()[style.get()];
        m.reset(new Measure);
        GdipGetFontHeight(style->font.get(), m->g.get(), &style->lineHeight);
    }
    if (standIn) {
        // The wanted face sets CJK characters one em wide; a wider stand-in is scaled down to
        // that, so that texts fit the boxes they were laid out for.
        float cjk = CharWidth(*style, L'中');
        if (cjk > size * 1.01f) {
            style->size = size * size / cjk;
            GdipCreateFont(family, style->size, gdiStyle, UnitPixel, style->font.out());
            std::lock_guard<std::mutex> hold(measuresLock);
            auto& m = Measures()[style.get()];
            m.reset(new Measure);
            GdipGetFontHeight(style->font.get(), m->g.get(), &style->lineHeight);
        }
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

float SpaceWidth(const TextStyle& style) {
    // A stand-in face's space can be far wider than the wanted face's 0.3 em, which would push
    // spaced-out texts (the step names) past their boxes.
    return std::min(CharWidth(style, L' '), style.em * 0.3f);
}

namespace {

bool IsCjk(wchar_t c) { return c >= 0x2E80; }
// Closing punctuation never starts a line.
bool Closes(wchar_t c) { return wcschr(L"，。、：；！？）》」』,.;:!?)", c) != nullptr; }

struct LineSpan {
    size_t first, last;  // characters [first, last)
    float width;
};

// Breaks text into lines no wider than room: after spaces, between CJK characters, or inside a
// word that cannot fit otherwise. Trailing spaces of a wrapped line do not count.
std::vector<LineSpan> LayOut(const TextStyle& style, const std::wstring& text, float room, bool wrap) {
    std::vector<LineSpan> lines;
    size_t start = 0, lastBreak = 0;
    float width = 0, widthAtBreak = 0;
    auto advance = [&](wchar_t c) { return c == L' ' ? SpaceWidth(style) : CharWidth(style, c); };
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            lines.push_back({start, i, width});
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            start = lastBreak = i + 1;
            width = 0;
            continue;
        }
        float w = advance(c);
        if (wrap && width + w > room && i > start && c != L' ' && !Closes(c)) {
            size_t cut = lastBreak > start ? lastBreak : i;
            float cutWidth = lastBreak > start ? widthAtBreak : width;
            size_t end = cut;
            while (end > start && text[end - 1] == L' ') cutWidth -= advance(text[--end]);
            lines.push_back({start, end, cutWidth});
            start = lastBreak = cut;
            width = 0;
            for (size_t k = cut; k < i; ++k) width += advance(text[k]);
        }
        width += w;
        // A break may follow a space, or come before or after a CJK character.
        bool next = i + 1 < text.size();
        if (next && !Closes(text[i + 1]) && (c == L' ' || IsCjk(c) || IsCjk(text[i + 1]))) {
            lastBreak = i + 1;
            widthAtBreak = width;
        }
    }
    lines.push_back({start, text.size(), width});
    return lines;
}

}  // namespace

// Draws the words of one line at the kit's own advances; spaces are gaps between runs. With a
// path, the words are added to it as outlines instead.
static void DrawLine(GpGraphics* g, const TextStyle& style, const std::wstring& text, LineSpan line,
                     float x, float y, GpStringFormat* format, GpBrush* brush, GpPath* path) {
    size_t i = line.first;
    while (i < line.last) {
        if (text[i] == L' ') {
            x += SpaceWidth(style);
            ++i;
            continue;
        }
        size_t end = i;
        float w = 0;
        while (end < line.last && text[end] != L' ') w += CharWidth(style, text[end++]);
        RectF box(x, y, w + style.em, style.lineHeight + 4);
        if (path) GdipAddPathString(path, text.c_str() + i, int(end - i), Family(), style.gdiStyle, style.size, &box, format);
        else GdipDrawString(g, text.c_str() + i, int(end - i), style.font.get(), &box, format, brush);
        x += w;
        i = end;
    }
}

static void Shift(GpPath* path, float dx, float dy) {
    GpMatrix* m = nullptr;
    GdipCreateMatrix2(1, 0, 0, 1, dx, dy, &m);
    GdipTransformPath(path, m);
    GdipDeleteMatrix(m);
}

void PaintText(GpGraphics* g, const TextStyle& style, const std::wstring& text, float x, float y,
              float w, float h, int horizontal, int vertical, bool wrap, Argb color) {
    if (text.empty()) return;
    std::vector<LineSpan> lines = LayOut(style, text, w, wrap);
    StringFormat format = Format(0, 0, false);
    float lh = style.lineHeight;
    float top = y + (h - lh * lines.size()) * std::clamp(vertical, 0, 2) / 2;
    // Slanted text and text with an effect go through outlines, which every GDI+ shears and
    // strokes alike.
    Path outline;
    if (style.syntheticItalic || style.effect) {
        GdipCreatePath(FillModeWinding, outline.out());
        for (size_t n = 0; n < lines.size(); ++n) {
            float left = x + (w - lines[n].width) * std::clamp(horizontal, 0, 2) / 2;
            DrawLine(g, style, text, lines[n], left, top + n * lh, format.get(), nullptr, outline.get());
        }
        if (style.syntheticItalic) {
            GpMatrix* m = nullptr;
            GdipCreateMatrix2(1, 0, -0.2f, 1, 0.2f * (y + h / 2), 0, &m);
            GdipTransformPath(outline.get(), m);
            GdipDeleteMatrix(m);
        }
    }
    // Outlines of a face without a real bold come out thin: thicken them by a hairline.
    Pen bold;
    auto thicken = [&](GpBrush* brush) {
        bold.reset();
        if (outline && (style.gdiStyle & FontStyleBold))
            GdipCreatePen2(brush, style.em * 0.045f, UnitPixel, bold.out());
    };
    auto each = [&](GpBrush* brush, float dx, float dy) {
        if (outline) {
            Shift(outline.get(), dx, dy);
            GdipFillPath(g, brush, outline.get());
            if (bold) GdipDrawPath(g, bold.get(), outline.get());
            Shift(outline.get(), -dx, -dy);
            return;
        }
        for (size_t n = 0; n < lines.size(); ++n) {
            float left = x + (w - lines[n].width) * std::clamp(horizontal, 0, 2) / 2;
            DrawLine(g, style, text, lines[n], left + dx, top + n * lh + dy, format.get(), brush, nullptr);
        }
    };
    if (style.effect) {
        // A soft glow: the outlines stroked wide and faint, then narrower and stronger, about
        // the effect's alpha right next to the strokes; a pixel lower, like light from above.
        int alpha = int(style.effect >> 24);
        Argb rgb = style.effect & 0xFFFFFF;
        Shift(outline.get(), 0, 1);
        for (auto [width, percent] : {std::pair<float, int>{7.0f, 22}, {4.0f, 40}, {2.0f, 60}}) {
            Pen pen;
            GdipCreatePen1(Argb(alpha * percent / 100) << 24 | rgb, width, UnitPixel, pen.out());
            GdipSetPenLineJoin(pen.get(), LineJoinRound);
            GdipDrawPath(g, pen.get(), outline.get());
        }
        Shift(outline.get(), 0, -1);
    }
    Brush brush;
    GdipCreateSolidFill(color, reinterpret_cast<GpSolidFill**>(brush.out()));
    thicken(brush.get());
    each(brush.get(), 0, 0);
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

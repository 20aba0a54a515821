// EditboxEx: a text box a user can work in. The content is code page 936 bytes; the caret and
// the selection are byte positions that always sit between whole characters, so a double-byte
// character is never split. Single line (the path box) or several lines that wrap at the
// box's width (the log box), scrolled by the wheel and following text appended at the end.
// Properties: 8 content, 9 several lines, 10 wrap, 11 alignment, 13 input filter, 21 visible,
// 26 disabled, and 30 the first line shown.
#include <algorithm>
#include <cmath>

#include "kit.h"

namespace skin {
namespace {

// Space in pixels between the box's edge and its text.
constexpr float kPadX = 7, kPadY = 5;

// One entry per character, made by DoLayout. CR LF and each double-byte pair are one character.
struct Char {
    int byte;      // offset of the character's first byte in the content
    wchar_t wide;  // '\n' for a line break (CR LF, LF or CR)
    float width;
};

struct Line {
    int first, last;  // characters [first, last); a break character ends a line and is not in it
    float width;
};

bool IsBreak(const Char& c) { return c.wide == L'\n'; }

class EditboxEx final : public Control {
public:
    // The caret starts at byte 0, and StartValuesApplied later moves it to the end.
    EditboxEx(SkinnedWindow& w, int id, const ControlDef& def) : Control(w, id, def) {
        if (def.text) text_ = def.text;
    }

    bool TakesPress() const override { return true; }
    bool Focusable() const override { return true; }

    int32_t Insert(int32_t position, const Text& text) {
        // A position that is negative or past the end appends the text. Any other position is
        // moved back by Snap to the start of its character. For example, byte 3 inside a pair at
        // bytes 2–3 inserts at byte 2.
        int at = position < 0 || position > int(text_.size()) ? int(text_.size()) : Snap(position);
        bool atEnd = at == int(text_.size());
        Text clean = Clean(text);
        text_.insert(size_t(at), clean);
        // A caret or anchor sitting exactly at the insertion point moves past the new text.
        if (caret_ >= at) caret_ += int(clean.size());
        if (anchor_ >= at) anchor_ += int(clean.size());
        Relayout();
        // Only an append scrolls to the bottom, so a box that the user has scrolled up in stays
        // put when text is inserted earlier.
        if (atEnd && multiline_) scrollTop_ = MaxScroll();  // follow what is appended
        Refresh();
        // Returns the new length of the content in bytes.
        return int32_t(text_.size());
    }

    void OnFocus(bool focused) override {
        // The box counts as focused only if the window also holds it as the focused control.
        focused_ = focused && window_.IsFocused(*this);
        caretOn_ = true;
        Refresh();
    }
    void OnBlink() override {
        caretOn_ = !caretOn_;
        Refresh();
    }
    void OnPress(int x, int y, bool shift) override {
        // A press with Shift moves only the caret, which extends the selection from the anchor.
        caret_ = HitByte(x, y);
        if (!shift) anchor_ = caret_;
        Reveal();
        Refresh();
    }
    void OnDrag(int x, int y) override {
        int at = HitByte(x, y);
        // A drag that stays on the same byte causes no repaint.
        if (at == caret_) return;
        caret_ = at;
        Reveal();
        Refresh();
    }
    bool OnWheel(int delta) override {
        if (!multiline_) return false;
        // One notch (delta 120) scrolls 3 lines, upward for a positive delta. Integer division
        // makes a delta below 120 move nothing.
        scrollTop_ = std::clamp(scrollTop_ - delta / WHEEL_DELTA * 3, 0, MaxScroll());
        Refresh();
        return true;
    }

    bool OnKey(UINT vk, bool ctrl, bool shift) override {
        Layout();
        // Keys move by character index, which is turned back into a byte at the end, so the caret
        // never lands inside a pair or between CR and LF.
        int ci = CharAt(caret_);
        switch (vk) {
            case VK_LEFT: ci = ci > 0 ? ci - 1 : 0; break;
            case VK_RIGHT: ci = ci < int(chars_.size()) ? ci + 1 : ci; break;
            // With Ctrl, Home and End go to the ends of the content. Without it, they go to the
            // ends of the shown line, a wrapped line included.
            case VK_HOME: ci = ctrl ? 0 : lines_[LineOf(ci)].first; break;
            case VK_END: ci = ctrl ? int(chars_.size()) : lines_[LineOf(ci)].last; break;
            case VK_UP:
            case VK_DOWN: {
                if (!multiline_) return false;
                int line = LineOf(ci) + (vk == VK_UP ? -1 : 1);
                // On the first or last line the key is used up, but the caret stays where it is.
                if (line < 0 || line >= int(lines_.size())) return true;
                // The caret keeps its pixel x on the new line.
                ci = NearestIn(line, XOf(ci));
                break;
            }
            case VK_PRIOR:
            case VK_NEXT:
                if (!multiline_) return false;
                // Page keys move the view by one screen of lines and leave the caret alone.
                scrollTop_ = std::clamp(scrollTop_ + (vk == VK_PRIOR ? -1 : 1) * VisibleLines(), 0, MaxScroll());
                Refresh();
                return true;
            case VK_DELETE:
                if (disabled_) return true;
                if (HasSelection()) ReplaceSelection("");
                else if (ci < int(chars_.size())) Erase(ci, ci + 1);
                return true;
            default: return false;
        }
        caret_ = ByteOf(ci);
        if (!shift) anchor_ = caret_;
        Reveal();
        Refresh();
        return true;
    }

    bool OnChar(wchar_t c) override {
        switch (c) {
            // The control codes of Ctrl+A, C, V and X, Backspace and Enter arrive here as
            // characters.
            case 1: anchor_ = 0; caret_ = int(text_.size()); Refresh(); return true;  // Ctrl+A
            case 3: Copy(); return true;                                               // Ctrl+C
            // Clean strips line breaks from the pasted text when the box has a single line.
            case 22: ReplaceSelection(Clean(Paste())); return true;                    // Ctrl+V
            case 24: Copy(); ReplaceSelection(""); return true;                        // Ctrl+X
            case 8:                                                                     // Backspace
                if (HasSelection()) ReplaceSelection("");
                else if (int ci = CharAt(caret_); ci > 0) Erase(ci - 1, ci);
                return true;
            case 13:
                // In a single-line box Enter is used up and adds nothing.
                if (multiline_) ReplaceSelection("\r\n");
                return true;
        }
        // Other control codes are left to the caller. A surrogate half is refused because a lone
        // UTF-16 unit cannot be narrowed on its own.
        if (c < 32 || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (filter_ == 1 && (c < L'0' || c > L'9')) return true;  // filter 1: digits only
        Text bytes = runtime::Narrow(std::wstring(1, c));
        // A lone "?" from a character that is not "?" is taken to mean that the character has no
        // form in the code page, so nothing is typed.
        if (bytes.empty() || (bytes == "?" && c != L'?')) return true;  // not in the code page
        ReplaceSelection(bytes);
        return true;
    }

protected:
    bool WriteOwn(int property, const PropertyValue& v) override {
        int32_t i = 0;
        if (property == 8) {
            if (v.kind != PropertyValue::String) return false;
            text_ = v.text;
            // New content puts the caret at its end with nothing selected and resets both scrolls.
            caret_ = anchor_ = int(text_.size());
            scrollTop_ = 0;
            scrollX_ = 0;
        } else {
            if (!Int(v, i)) return false;
            switch (property) {
                case 9: multiline_ = i != 0; break;
                case 10: wrap_ = i != 0; break;
                case 11: align_ = std::clamp(i, 0, 2); break;
                case 13: filter_ = i; break;
                case 21: visible_ = i != 0; break;
                case 26: disabled_ = i != 0; break;
                case 30:  // first line shown, kept within the lines there are
                    // This returns early, skipping the Reveal below, which would pull the view
                    // back to the caret.
                    scrollTop_ = std::clamp(i, 0, MaxScroll());
                    Refresh();
                    return true;
                default: return false;
            }
        }
        // Each change marks the layout stale. Reveal then rebuilds it through Layout and scrolls
        // to the caret.
        Relayout();
        Reveal();
        Refresh();
        return true;
    }
    bool ReadOwn(int property, PropertyValue& out) const override {
        switch (property) {
            case 8: out = TextValue(text_); return true;
            case 9: out = IntValue(multiline_); return true;
            case 10: out = IntValue(wrap_); return true;
            case 11: out = IntValue(align_); return true;
            case 13: out = IntValue(filter_); return true;
            case 21: out = IntValue(visible_); return true;
            case 26: out = IntValue(disabled_); return true;
            case 30: out = IntValue(scrollTop_); return true;
        }
        return false;
    }
    bool Enabled() const override { return !disabled_; }
    // The start values were set with the caret at the start; it waits at the end of the text.
    void StartValuesApplied() override { caret_ = anchor_ = int(text_.size()); }

    // The images are drawn for each state. The pressed image is the focus look: a tinted fill and
    // a bright edge instead of the edge[] alpha.
    void MakeSkin() override {
        // Normal, hot (under the mouse) and pressed (which the box shows while it has the focus).
        float w = float(Width()), h = float(Height());
        float radius = multiline_ ? 8.0f : 6.0f;
        int edge[] = {60, 110, 0, 30};
        for (int s = 0; s < kStateCount; ++s) {
            skins_[s] = NewImage(Width(), Height());
            Graphics g = Canvas(skins_[s].get());
            Path box = RoundRect(0.5f, 0.5f, w - 1, h - 1, radius);
            Fill(g.get(), box.get(), Rgba(3, 5, 26, s == kDisabled ? 70 : 120));
            if (s == kPressed) {
                FillGradient(g.get(), box.get(), RECT{0, 0, Width(), Height()}, Rgba(56, 160, 255, 22), Rgba(112, 82, 255, 22));
                Stroke(g.get(), box.get(), Rgba(110, 160, 255, 230), 1.4f);
            } else {
                Stroke(g.get(), box.get(), Rgba(255, 255, 255, edge[s]));
            }
        }
        // The size or the line mode may have changed, and both decide the wrapping, so the layout
        // is made again.
        Relayout();
    }

    void Render(gdip::GpGraphics* g) override {
        Layout();
        // The look comes from the box's own flags: disabled first, then focus, then hover.
        State look = disabled_ ? kDisabled : focused_ ? kPressed : state_ == kHot ? kHot : kNormal;
        DrawImage(g, skins_[look].get(), 0, 0, Width(), Height());
        const TextStyle& style = Style();
        float lh = style.lineHeight;
        // Text, selection and caret are clipped 2 pixels inside the frame.
        gdip::GdipSetClipRectI(g, 2, 2, Width() - 4, Height() - 4, gdip::CombineModeReplace);
        int selFrom = std::min(caret_, anchor_), selTo = std::max(caret_, anchor_);
        int first = multiline_ ? scrollTop_ : 0;
        // One extra line is drawn for a line that is partly in view at the bottom.
        int last = std::min(int(lines_.size()), first + VisibleLines() + 1);
        std::wstring run;
        for (int li = first; li < last; ++li) {
            const Line& line = lines_[li];
            float x = LineX(li), y = LineY(li);
            // Selection behind the text.
            if (selFrom != selTo) {
                float a = -1, b = -1, cx = x;
                // The loop goes up to and including line.last, so a selection that ends at the end
                // of a line reaches its right edge.
                for (int ci = line.first; ci <= line.last; ++ci) {
                    int byte = ByteOf(ci);
                    if (byte >= selFrom && byte <= selTo) {
                        if (a < 0) a = cx;
                        b = cx;
                    }
                    if (ci < line.last) cx += chars_[ci].width;
                }
                // A selected line break adds a 4-pixel stub, so a selection that crosses lines
                // shows at the end of each line.
                bool breakSelected = line.last < int(chars_.size()) && ByteOf(line.last) >= selFrom &&
                                     ByteOf(line.last) < selTo;
                if (breakSelected) b += 4;
                if (a >= 0 && b > a) FillBox(g, a, y, b - a, lh, Rgba(86, 130, 255, focused_ ? 150 : 90));
            }
            run.clear();
            for (int ci = line.first; ci < line.last; ++ci) run += chars_[ci].wide;
            DrawRun(g, style, run.c_str(), int(run.size()), x, y, disabled_ ? kTextDim : kText);
        }
        if (focused_ && caretOn_ && !disabled_) {
            int ci = CharAt(caret_), li = LineOf(ci);
            // The caret's x is floored to a whole pixel, so the one-pixel bar stays sharp.
            if (li >= first && li < last) FillBox(g, std::floor(XOf(ci)), LineY(li), 1, lh, kText);
        }
        gdip::GdipResetClip(g);
        // A slim scroll thumb when the lines do not all fit.
        if (multiline_ && MaxScroll() > 0) {
            // For example, a height of 108 with 40 lines and 10 in view gives track 100 and size
            // max(18, 25) = 25. At scrollTop 15 of MaxScroll 30, the top is 4 + 75 × 15 / 30 =
            // 41.5.
            float track = Height() - 8.0f, n = float(lines_.size());
            float size = std::max(18.0f, track * VisibleLines() / n);
            float top = 4 + (track - size) * scrollTop_ / MaxScroll();
            Path thumb = RoundRect(Width() - 7.0f, top, 3, size, 1.5f);
            Fill(g, thumb.get(), Rgba(255, 255, 255, 90));
        }
    }

private:
    // --- content -------------------------------------------------------------------------------
    // Moves a byte position back to the start of the character it falls in.
    int Snap(int byte) const {
        // Walks from the start, because the start of a character can only be found by stepping
        // whole characters from byte 0.
        int i = 0;
        while (i < int(text_.size())) {
            int n = Step(i);
            if (i + n > byte) return i;
            i += n;
        }
        return int(text_.size());
    }
    // The bytes of the character at i: CR LF is one, like a GBK pair.
    int Step(int i) const {
        size_t at = size_t(i);
        // CR LF counts as one step, so no position can fall between its two bytes.
        if (text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n') return 2;
        // Any other character spans from at to the offset that NextChar returns.
        return int(runtime::NextChar(text_, at) - at);
    }
    // A single-line box keeps no line breaks.
    Text Clean(const Text& text) const {
        // A box with several lines keeps the text as it is, breaks included.
        if (multiline_) return text;
        Text out;
        for (char c : text)
            if (c != '\r' && c != '\n') out += c;
        return out;
    }
    bool HasSelection() const { return caret_ != anchor_; }
    void ReplaceSelection(const Text& with) {
        if (disabled_) return;
        int from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
        // The selection is replaced, and the caret ends just after the new text with nothing
        // selected.
        text_.replace(size_t(from), size_t(to - from), with);
        caret_ = anchor_ = from + int(with.size());
        Relayout();
        Reveal();
        Refresh();
    }
    void Erase(int fromChar, int toChar) {
        // Both ends are turned into bytes, then the range is replaced with nothing through
        // ReplaceSelection.
        if (disabled_) return;
        anchor_ = ByteOf(fromChar);
        caret_ = ByteOf(toChar);
        ReplaceSelection("");
    }
    void Copy() {
        if (!HasSelection()) return;
        int from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
        std::wstring wide = runtime::Widen(text_.substr(size_t(from), size_t(to - from)));
        // If another window holds the clipboard, the copy is dropped.
        if (!OpenClipboard(window_.Hwnd())) return;
        EmptyClipboard();
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
        if (memory) {
            memcpy(GlobalLock(memory), wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
            GlobalUnlock(memory);
            // After SetClipboardData succeeds, the clipboard owns the memory. It is freed here
            // only when that call fails.
            if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
        }
        CloseClipboard();
    }
    Text Paste() {
        Text result;
        if (!OpenClipboard(window_.Hwnd())) return result;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
                // The clipboard's UTF-16 text is turned into code-page bytes for the content.
                result = runtime::Narrow(p);
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
        return result;
    }

    // --- layout --------------------------------------------------------------------------------
    // The layout is made when first needed: a box out of sight measures nothing.
    void Relayout() { laidOut_ = false; }
    void Layout() const {
        if (laidOut_) return;
        // Layout is const so that read-only helpers can build the caches on demand. DoLayout is
        // not, because it also clamps scrollTop_.
        const_cast<EditboxEx*>(this)->DoLayout();
    }
    void DoLayout() {
        laidOut_ = true;
        chars_.clear();
        const TextStyle& style = Style();
        for (int i = 0; i < int(text_.size());) {
            int n = Step(i);
            wchar_t wide = L'?';
            unsigned char b = text_[size_t(i)];
            // A CR or an LF starts a break character. CR LF has already been joined into one by
            // Step.
            if (b == '\r' || b == '\n') wide = L'\n';
            else MultiByteToWideChar(runtime::kTextCodePage, 0, text_.data() + i, n, &wide, 1);
            // Breaks are given zero width, so they never widen a line.
            chars_.push_back({i, wide, wide == L'\n' ? 0.0f : CharWidth(style, wide)});
            i += n;
        }
        lines_.clear();
        // The room excludes the padding on both sides and, with several lines, 6 pixels for the
        // scroll thumb.
        float room = Width() - 2 * kPadX - (multiline_ ? 6 : 0);
        Line line{0, 0, 0};
        for (int ci = 0; ci < int(chars_.size()); ++ci) {
            const Char& c = chars_[ci];
            // In a single-line box a break, which property 8 can bring in, stays inside the one
            // line with zero width.
            if (multiline_ && IsBreak(c)) {
                line.last = ci;
                lines_.push_back(line);
                line = {ci + 1, ci + 1, 0};
                continue;
            }
            // The condition ci > line.first keeps at least one character on each line, even a
            // character wider than the room.
            if (multiline_ && wrap_ && line.width + c.width > room && ci > line.first) {
                line.last = ci;
                lines_.push_back(line);
                line = {ci, ci, 0};
            }
            line.width += c.width;
        }
        // The last line is always pushed, so lines_ is never empty. Empty content gives the one
        // line {0, 0, 0}.
        line.last = int(chars_.size());
        lines_.push_back(line);
        // Shorter content can leave scrollTop_ past the end. MaxScroll's own call to Layout
        // returns at once, because laidOut_ is already set.
        scrollTop_ = std::clamp(scrollTop_, 0, MaxScroll());
    }
    int ByteOf(int ci) const {
        Layout();
        // An index at or past the end maps to the end of the content.
        return ci < int(chars_.size()) ? chars_[size_t(ci)].byte : int(text_.size());
    }
    int CharAt(int byte) const {
        Layout();
        // Finds the first character whose byte is not before the given byte. The end of the
        // content gives chars_.size().
        auto it = std::lower_bound(chars_.begin(), chars_.end(), byte,
                                   [](const Char& c, int b) { return c.byte < b; });
        return int(it - chars_.begin());
    }
    // The line a caret before character ci sits on: a wrap point belongs to the next line.
    int LineOf(int ci) const {
        Layout();
        // A wrapped line's last equals the next line's first, so that position goes to the next
        // line. A line ending in a break has first = break + 1 after it, so a caret before the
        // break stays on its own line.
        for (int li = int(lines_.size()) - 1; li >= 0; --li)
            if (lines_[li].first <= ci) return li;
        return 0;
    }
    int VisibleLines() const {
        // At least one line, even for a box shorter than one line.
        return std::max(1, int((Height() - 2 * kPadY) / Style().lineHeight));
    }
    int MaxScroll() const {
        Layout();
        // A single-line box never scrolls vertically.
        return multiline_ ? std::max(0, int(lines_.size()) - VisibleLines()) : 0;
    }
    float LineX(int li) const {
        Layout();
        float slack = Width() - 2 * kPadX - lines_[li].width;
        return kPadX - scrollX_ + (slack > 0 ? slack * align_ / 2 : 0);
    }
    float LineY(int li) const {
        float lh = Style().lineHeight;
        // A single line is centred vertically. Several lines start at kPadY, shifted by the
        // scroll.
        if (!multiline_) return (Height() - lh) / 2;
        return kPadY + (li - scrollTop_) * lh;
    }
    float XOf(int ci) const {
        Layout();
        int li = LineOf(ci);
        float x = LineX(li);
        // A caret index past the end of the line is capped at the line's end.
        for (int i = lines_[li].first; i < ci && i < lines_[li].last; ++i) x += chars_[i].width;
        return x;
    }
    int NearestIn(int li, float x) const {
        Layout();
        const Line& line = lines_[li];
        float cx = LineX(li);
        for (int ci = line.first; ci < line.last; ++ci) {
            // A point past the middle of a character places the caret after it.
            if (x < cx + chars_[ci].width / 2) return ci;
            cx += chars_[ci].width;
        }
        return line.last;
    }
    int HitByte(int x, int y) const {
        Layout();
        int li = 0;
        if (multiline_) {
            // The press's line is counted from the first line shown, then clamped to the lines
            // there are.
            li = scrollTop_ + int(std::floor((y - kPadY) / Style().lineHeight));
            // lines_ is never empty after Layout, so the upper bound is at least 0.
            li = std::clamp(li, 0, int(lines_.size()) - 1);
        }
        return ByteOf(NearestIn(li, float(x)));
    }
    // Scrolls so that the caret is in view.
    void Reveal() {
        Layout();
        caretOn_ = true;
        // Layout always leaves at least one line, so this return is not taken after it.
        if (lines_.empty()) return;
        int ci = CharAt(caret_);
        if (multiline_) {
            int li = LineOf(ci);
            if (li < scrollTop_) scrollTop_ = li;
            if (li >= scrollTop_ + VisibleLines()) scrollTop_ = li - VisibleLines() + 1;
            scrollTop_ = std::clamp(scrollTop_, 0, MaxScroll());
            return;
        }
        float room = Width() - 2 * kPadX;
        // Scrolls horizontally so the caret lies within the room, keeping 1 pixel for the caret
        // itself.
        float x = XOf(ci) + scrollX_ - kPadX;  // caret from the text's start
        if (x - scrollX_ > room - 1) scrollX_ = x - room + 1;
        if (x < scrollX_) scrollX_ = x;
        // The scroll stops where the end of the text meets the right side, so no empty space is
        // scrolled into view.
        float excess = lines_[0].width - room + 1;
        scrollX_ = std::clamp(scrollX_, 0.0f, std::max(0.0f, excess));
    }

    // The content as code page 936 bytes.
    Text text_;
    int caret_ = 0, anchor_ = 0;  // byte positions; the selection lies between them
    bool caretOn_ = true;         // the blink's phase; every edit and move shows the caret
    bool multiline_ = false, wrap_ = false, focused_ = false;
    int32_t align_ = 0, filter_ = 0;
    int scrollTop_ = 0;     // first line shown (several lines)
    float scrollX_ = 0;     // pixels scrolled (one line)
    // Characters and lines worked out from text_, which Relayout marks stale and Layout rebuilds
    // when needed.
    mutable std::vector<Char> chars_;
    mutable std::vector<Line> lines_;
    mutable bool laidOut_ = false;
};

}  // namespace

std::unique_ptr<Control> MakeEditboxEx(SkinnedWindow& w, int id, const ControlDef& def) {
    return std::make_unique<EditboxEx>(w, id, def);
}

bool IsEditbox(const Control& c) { return c.Def().kind == Kind::EditboxEx; }

int32_t EditInsert(Control& c, int32_t position, const Text& text) {
    // The cast needs c to be an EditboxEx, which IsEditbox checks first.
    return static_cast<EditboxEx&>(c).Insert(position, text);
}

}  // namespace skin

// LabelEx: text in the control's font, aligned and wrapped as its properties say.
#include "kit.h"

namespace skin {
namespace {

// Keeps its own text, alignment and wrap. Each accepted write ends in Refresh. The property
// numbers are 8 text, 9 alignment, 10 wrap, 15 visible and 21 disabled.
class LabelEx final : public Control {
public:
    LabelEx(SkinnedWindow& w, int id, const ControlDef& def) : Control(w, id, def) {
        // A null definition text leaves text_ empty.
        if (def.text) text_ = def.text;
    }

protected:
    bool WriteOwn(int property, const PropertyValue& v) override {
        int32_t i = 0;
        // Text must arrive as a string. Every other property is converted by Int first, and a
        // failed conversion rejects the write without a Refresh.
        if (property == 8) {
            if (v.kind != PropertyValue::String) return false;
            text_ = v.text;
        } else {
            if (!Int(v, i)) return false;
            switch (property) {
                // Clamped to 0..8, so 12 is stored as 8 and -3 as 0. Render later splits 8 into
                // horizontal 8 / 3 = 2 and vertical 8 % 3 = 2.
                case 9: align_ = i < 0 ? 0 : i > 8 ? 8 : i; break;
                case 10: wrap_ = i != 0; break;
                case 15: visible_ = i != 0; break;
                case 21: disabled_ = i != 0; break;
                // Unknown numbers return false and do not repaint.
                default: return false;
            }
        }
        Refresh();
        return true;
    }
    bool ReadOwn(int property, PropertyValue& out) const override {
        switch (property) {
            case 8: out = TextValue(text_); return true;
            case 9: out = IntValue(align_); return true;
            case 10: out = IntValue(wrap_); return true;
            case 15: out = IntValue(visible_); return true;
            case 21: out = IntValue(disabled_); return true;
        }
        return false;
    }
    // For align_ 5 the text goes to horizontal 1 and vertical 2. A disabled label is drawn in
    // kTextDim.
    void Render(gdip::GpGraphics* g) override {
        // Alignment is 3 x horizontal + vertical.
        PaintText(g, Style(), Wide(text_), 0, 0, float(Width()), float(Height()), align_ / 3,
                 align_ % 3, wrap_, disabled_ ? kTextDim : kText);
    }

private:
    Text text_;
    int32_t align_ = 0;
    bool wrap_ = true;
};

}  // namespace

std::unique_ptr<Control> MakeLabelEx(SkinnedWindow& w, int id, const ControlDef& def) {
    return std::make_unique<LabelEx>(w, id, def);
}

}  // namespace skin

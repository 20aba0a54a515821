// WindowEx: the skinned window element. It covers the whole window beneath every other control,
// draws the background picture fitted to the window, and lets a press on it drag the window.
#include <algorithm>

#include "kit.h"

namespace skin {
namespace {

class WindowEx final : public Control {
public:
    WindowEx(SkinnedWindow& w, int id, const ControlDef& def) : Control(w, id, def) {
        Place(0, 0, w.Width(), w.Height());  // the design place is not used
        for (const Setting& s : def.settings) {
            if (s.property >= 0) Write(s.property, IntValue(s.value));
        }
    }
    bool Drags() const { return drag_ == 4; }

protected:
    bool WriteOwn(int property, const PropertyValue& v) override {
        int32_t i = 0;
        switch (property) {
            case 8: if (!Int(v, i)) return false; style_ = i; break;
            case 11:
                if (v.kind != PropertyValue::Bytes) return false;
                pictureBytes_ = v.bytes;
                pictureSize_ = v.size;
                Fit(v.bytes, v.size);
                break;
            case 18: if (!Int(v, i)) return false; resizable_ = i != 0; return true;
            case 19: if (!Int(v, i)) return false; drag_ = i; return true;
            default: return false;
        }
        Refresh();
        return true;
    }
    bool ReadOwn(int property, PropertyValue& out) const override {
        switch (property) {
            case 8: out = IntValue(style_); return true;
            case 11: out = PropertyValue(); out.kind = PropertyValue::Bytes; out.bytes = pictureBytes_; out.size = pictureSize_; return true;
            case 18: out = IntValue(resizable_); return true;
            case 19: out = IntValue(drag_); return true;
        }
        return false;
    }
    void Render(gdip::GpGraphics* g) override {
        if (style_ == 3 && fitted_) {
            DrawImage(g, fitted_.get(), 0, 0, Width(), Height());
            return;
        }
        // No picture yet: the palette's own deep indigo, so the window is never see-through.
        Clear(g, Rgba(22, 22, 80));
    }

private:
    // Scales the picture to cover the window and cuts the overflow evenly on both sides: the
    // 1215 x 717 background becomes 635 x 375 and loses 32 pixels left and right.
    void Fit(const uint8_t* bytes, uint32_t size) {
        fitted_.reset();
        WithDecoded(bytes, size, [&](gdip::GpImage* picture, int pw, int ph) {
            if (pw <= 0 || ph <= 0) return;
            double scale = std::max(double(Width()) / pw, double(Height()) / ph);
            int sw = int(Width() / scale + 0.5), sh = int(Height() / scale + 0.5);
            int sx = (pw - sw) / 2, sy = (ph - sh) / 2;
            fitted_ = NewImage(Width(), Height());
            Graphics fg = Canvas(fitted_.get());
            gdip::GdipSetCompositingMode(fg.get(), gdip::CompositingModeSourceCopy);
            // Bilinear is plenty for a soft picture at about half size, and far quicker.
            gdip::GdipSetInterpolationMode(fg.get(), gdip::InterpolationModeBilinear);
            gdip::GdipDrawImageRectRectI(fg.get(), picture, 0, 0, Width(), Height(), sx, sy, sw, sh,
                                         gdip::UnitPixel, nullptr, nullptr, nullptr);
        });
    }

    int32_t style_ = 3;
    bool resizable_ = false;
    int32_t drag_ = 4;
    const uint8_t* pictureBytes_ = nullptr;
    uint32_t pictureSize_ = 0;
    Image fitted_;
};

}  // namespace

std::unique_ptr<Control> MakeWindowEx(SkinnedWindow& w, int id, const ControlDef& def) {
    return std::make_unique<WindowEx>(w, id, def);
}

bool WindowElementDrags(const Control& c) { return static_cast<const WindowEx&>(c).Drags(); }

}  // namespace skin

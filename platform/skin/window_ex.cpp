// WindowEx: the skinned window element. It covers the whole window beneath every other control,
// draws the background picture fitted to the window, and lets a press on it drag the window.
#include <algorithm>
#include <thread>

#include "kit.h"

namespace skin {
namespace {

class WindowEx final : public Control {
public:
    WindowEx(SkinnedWindow& w, int id, const ControlDef& def) : Control(w, id, def) {
        Place(0, 0, w.Width(), w.Height());  // the design place is not used
        // Until a picture comes: the palette's deep indigo, so the window is never see-through.
        plain_ = Surface(Width(), Height());
        std::fill_n(plain_.Pixels(), size_t(plain_.Width()) * size_t(plain_.Height()), Rgba(22, 22, 80));
    }
    ~WindowEx() override {
        if (decoding_.joinable()) decoding_.join();
    }
    bool Drags() const { return drag_ == 4; }
    void Settle() override {
        if (!decoding_.joinable()) return;
        decoding_.join();
        fitted_ = std::move(decoded_);
        Refresh();
    }
    const Surface* Ready() const override { return style_ == 3 && fitted_ ? &fitted_ : &plain_; }

protected:
    bool WriteOwn(int property, const PropertyValue& v) override {
        int32_t i = 0;
        switch (property) {
            case 8: if (!Int(v, i)) return false; style_ = i; break;
            case 11:
                if (v.kind != PropertyValue::Bytes) return false;
                pictureBytes_ = v.bytes;
                pictureSize_ = v.size;
                Settle();
                if (Live()) {
                    fitted_ = Fit(v.bytes, v.size);
                } else {
                    // Set while the window is built (its created event): decode on a helper
                    // thread while the controls render; the first Show waits for it.
                    decoding_ = std::thread([this, bytes = v.bytes, size = v.size] {
                        decoded_ = Fit(bytes, size);
                    });
                }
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
        (void)g;  // composed straight from the fitted picture or the plain surface
    }

private:
    // Scales the picture to cover the window and cuts the overflow evenly on both sides: the
    // 1215 x 717 background becomes 635 x 375 and loses 32 pixels left and right. The part kept
    // has the window's proportions and the picture's full width or height, in whole picture
    // pixels rounded to the nearest; counted in integers, so every build cuts alike.
    Surface Fit(const uint8_t* bytes, uint32_t size) const {
        Surface fitted;
        WithDecoded(bytes, size, [&](gdip::GpImage* picture, int pw, int ph) {
            if (pw <= 0 || ph <= 0 || Width() <= 0 || Height() <= 0) return;
            int64_t w = Width(), h = Height();
            auto nearest = [](int64_t num, int64_t den) { return int((2 * num + den) / (2 * den)); };
            int sw = pw, sh = ph;
            if (w * ph >= h * pw) sh = nearest(h * pw, w);  // as wide as the picture
            else sw = nearest(w * ph, h);                   // as high as the picture
            int sx = (pw - sw) / 2, sy = (ph - sh) / 2;
            fitted = Surface(Width(), Height());
            if (!Reduce(picture, sx, sy, sw, sh, fitted)) fitted = Surface();
        });
        return fitted;
    }

    int32_t style_ = 3;
    bool resizable_ = false;
    int32_t drag_ = 4;
    const uint8_t* pictureBytes_ = nullptr;
    uint32_t pictureSize_ = 0;
    Surface fitted_, plain_;
    std::thread decoding_;
    Surface decoded_;
};

}  // namespace

std::unique_ptr<Control> MakeWindowEx(SkinnedWindow& w, int id, const ControlDef& def) {
    return std::make_unique<WindowEx>(w, id, def);
}

bool WindowElementDrags(const Control& c) { return static_cast<const WindowEx&>(c).Drags(); }

}  // namespace skin

// The layered window that hosts the controls: creation, composition on the UI thread's timer,
// property routing under the window's lock, mouse and keyboard input, and the registry through
// which the kit's functions find a window by its number.
#include <windowsx.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "kit.h"

namespace skin {

namespace {

constexpr UINT_PTR kComposeTimer = 1;
constexpr UINT_PTR kBlinkTimer = 2;          // runs only while a control has the focus
constexpr UINT kComposeMs = 20;
constexpr UINT kArmTimer = WM_APP + 1;       // a worker asked for a repaint
constexpr UINT kApplyPosition = WM_APP + 2;  // a worker wrote the position state
constexpr UINT kSetIcon = WM_APP + 3;        // the icon, once the first frame is out
const wchar_t kClassName[] = L"QuorvaneSkinnedWindow";

std::mutex registryLock;
std::vector<SkinnedWindow*>& Registry() {
    static std::vector<SkinnedWindow*> all;
    return all;
}

class Hold {  // the window's lock for one scope
public:
    explicit Hold(SkinnedWindow& w) : w_(w) { w_.Lock(); }
    ~Hold() { w_.Unlock(); }
private:
    SkinnedWindow& w_;
};

std::unique_ptr<Control> MakeOfKind(SkinnedWindow& w, int id, const ControlDef& def) {
    switch (def.kind) {
        case Kind::WindowEx: return MakeWindowEx(w, id, def);
        case Kind::ShapeframeEx: return MakeShapeframeEx(w, id, def);
        case Kind::LabelEx: return MakeLabelEx(w, id, def);
        case Kind::ButtonEx: return MakeButtonEx(w, id, def);
        case Kind::SuperbuttonEx: return MakeSuperbuttonEx(w, id, def);
        case Kind::ChoiceboxEx: return MakeChoiceboxEx(w, id, def);
        case Kind::SliderbarEx: return MakeSliderbarEx(w, id, def);
        case Kind::ProgressbarEx: return MakeProgressbarEx(w, id, def);
        case Kind::EditboxEx: return MakeEditboxEx(w, id, def);
        case Kind::PictureEx: return MakePictureEx(w, id, def);
        case Kind::Component: return nullptr;  // non-visual: nothing to create
    }
    return nullptr;
}

std::unique_ptr<Control> MakeControl(SkinnedWindow& w, int id, const ControlDef& def) {
    std::unique_ptr<Control> c = MakeOfKind(w, id, def);
    if (c) c->ApplyStartValues();
    return c;
}

POINT CentreOf(int width, int height) {
    return POINT{(GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2};
}

}  // namespace

SkinnedWindow::SkinnedWindow(const runtime::WindowTemplate& t, const WindowDef& def)
    : def_(def), id_(t.id), positionState_(std::clamp(def.positionState, 0, 3)) {
    InitializeCriticalSection(&lock_);
    std::lock_guard<std::mutex> hold(registryLock);
    Registry().push_back(this);
}

SkinnedWindow::~SkinnedWindow() {
    {
        std::lock_guard<std::mutex> hold(registryLock);
        auto& all = Registry();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }
    if (hwnd_) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    controls_.clear();
    if (frameDc_) {
        SelectObject(frameDc_, oldBitmap_);
        DeleteDC(frameDc_);
    }
    if (frameBitmap_) DeleteObject(frameBitmap_);
    if (icon_) DestroyIcon(icon_);
    DeleteCriticalSection(&lock_);
}

bool SkinnedWindow::Create() {
    uiThread_ = GetCurrentThreadId();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    if (!GetClassInfoExW(instance, kClassName, &wc)) {
        wc.cbSize = sizeof(wc);
        // Double clicks arrive as their own message, so the second press of one is no click.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = WndProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = kClassName;
        if (!RegisterClassExW(&wc)) return false;
    }

    // The frame the controls are composed into.
    if (!ImageBytes(def_.width, def_.height)) return false;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = def_.width;
    bi.bmiHeader.biHeight = -def_.height;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    frameDc_ = CreateCompatibleDC(nullptr);
    frameBitmap_ = CreateDIBSection(frameDc_, &bi, DIB_RGB_COLORS, &frameBits_, nullptr, 0);
    if (!frameDc_ || !frameBitmap_) return false;
    oldBitmap_ = SelectObject(frameDc_, frameBitmap_);

    {
        Hold hold(*this);
        controls_.resize(def_.controlCount);
        for (size_t i = 0; i < def_.controlCount; ++i)
            controls_[i] = MakeControl(*this, int(i) + 1, def_.controls[i]);
        // Nothing is on screen yet: the start values are in force at once.
        for (auto& c : controls_)
            if (c) c->ApplyVisibility();
    }

    POINT at{def_.designX, def_.designY};
    if (positionState_ == 1) at = CentreOf(def_.width, def_.height);
    std::wstring title = runtime::Widen(def_.title ? def_.title : "");
    hwnd_ = CreateWindowExW(WS_EX_LAYERED | WS_EX_APPWINDOW, kClassName, title.c_str(),
                            WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, at.x, at.y, def_.width,
                            def_.height, nullptr, nullptr, instance, this);
    return hwnd_ != nullptr;
}

void SkinnedWindow::Show() {
    {
        Hold hold(*this);
        if (ended_ || !hwnd_) return;
        // The controls render only now, after the created event has set its values: what the
        // first frame shows is rendered once, while the background picture decodes alongside.
        if (!started_) {
            for (auto& c : controls_)
                if (c) c->ApplyVisibility();
            for (auto& c : controls_)
                if (c) c->Start();
            started_ = true;
        }
        for (auto& c : controls_)
            if (c) c->Settle();
        for (auto& c : controls_)
            if (c) c->ApplyVisibility();
        Compose();
        dirty_ = false;
    }
    Present();
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    ApplyPositionState();
    if (def_.icon) PostMessageW(hwnd_, kSetIcon, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Properties

bool SkinnedWindow::WriteProperty(int control, int property, const PropertyValue& value) {
    bool applyPosition = false;
    {
        Hold hold(*this);
        // Once the window is gone or the end has begun, a late write (from the worker) is dropped.
        if (ended_) return true;
        if (control == runtime::kWindowSelf) {
            int32_t v = 0;
            if (property != 18 || !Int(value, v)) return false;
            positionState_ = std::clamp(v, 0, 3);
            applyPosition = true;
        } else {
            Control* c = ControlAt(control);
            if (!c || !c->Write(property, value)) return false;
        }
    }
    if (applyPosition) {
        // Window moves belong to the UI thread; never wait for it while holding the lock.
        if (GetCurrentThreadId() == uiThread_) ApplyPositionState();
        else PostMessageW(hwnd_, kApplyPosition, 0, 0);
    }
    return true;
}

bool SkinnedWindow::ReadProperty(int control, int property, PropertyValue& out) {
    Hold hold(*this);
    if (ended_) {
        out = PropertyValue();
        return true;
    }
    if (control == runtime::kWindowSelf) {
        if (property != 18) return false;
        out = IntValue(positionState_);
        return true;
    }
    Control* c = ControlAt(control);
    return c && c->Read(property, out);
}

int32_t SkinnedWindow::InsertText(int control, int32_t position, const Text& text) {
    Hold hold(*this);
    if (ended_) return -1;
    Control* c = ControlAt(control);
    if (!c || !IsEditbox(*c)) return -1;
    return EditInsert(*c, position, text);
}

void SkinnedWindow::ApplyPositionState() {
    int32_t state;
    {
        Hold hold(*this);
        if (ended_ || !hwnd_) return;
        state = positionState_;
    }
    if (!IsWindowVisible(hwnd_)) return;  // a hidden window only keeps the value
    switch (state) {
        case 0: ShowWindow(hwnd_, SW_SHOWNORMAL); break;
        case 1: {
            if (IsIconic(hwnd_) || IsZoomed(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
            RECT r;
            GetWindowRect(hwnd_, &r);
            POINT at = CentreOf(r.right - r.left, r.bottom - r.top);
            if (at.x != r.left || at.y != r.top)
                SetWindowPos(hwnd_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        case 2: ShowWindow(hwnd_, SW_MINIMIZE); break;
        case 3: ShowWindow(hwnd_, SW_MAXIMIZE); break;
    }
}

// ---------------------------------------------------------------------------------------------
// Repaint: a write marks the window dirty; the UI thread's 20 ms timer applies pending
// visibility and composes. The timer runs only while something is pending, so an idle window
// costs nothing.

void SkinnedWindow::MarkDirty() {
    dirty_ = true;
    ArmTimer();
}

// Armed counts only once the timer runs: a timer or a message that the system refused is asked
// for again at the next change.
void SkinnedWindow::ArmTimer() {
    if (timerArmed_ || armAsked_ || !hwnd_ || ended_) return;
    if (GetCurrentThreadId() == uiThread_) timerArmed_ = SetTimer(hwnd_, kComposeTimer, kComposeMs, nullptr) != 0;
    else armAsked_ = PostMessageW(hwnd_, kArmTimer, 0, 0) != 0;
}

bool SkinnedWindow::Dirty() {
    Hold hold(*this);
    return dirty_;
}

void SkinnedWindow::OnTimer() {
    {
        Hold hold(*this);
        if (ended_) return;
        if (!dirty_) {
            KillTimer(hwnd_, kComposeTimer);
            timerArmed_ = false;
            return;
        }
        for (auto& c : controls_)
            if (c) c->ApplyVisibility();
        // What just went out of sight lets go of the mouse and the keyboard.
        auto gone = [&](int id) { return id && !ShownChain(*ControlAt(id)); };
        if (gone(hot_)) hot_ = 0;
        if (gone(pressed_)) pressed_ = 0;
        if (gone(focus_)) SetFocus(0);
        Compose();
        dirty_ = false;
    }
    Present();
}

bool SkinnedWindow::ShownChain(const Control& c) const {
    if (!c.Shown()) return false;
    for (int p = c.Parent(); p; p = ControlAt(p)->Parent())
        if (!ControlAt(p)->Shown()) return false;
    return true;
}

bool SkinnedWindow::ControlShown(int id) {
    Hold hold(*this);
    Control* c = ControlAt(id);
    return c && ShownChain(*c);
}

bool SkinnedWindow::PendingChain(const Control& c) const {
    if (!c.Visible()) return false;
    for (int p = c.Parent(); p; p = ControlAt(p)->Parent())
        if (!ControlAt(p)->Visible()) return false;
    return true;
}

// Definition order is top first: the last row lies at the bottom and is drawn first. A panel's
// controls lie above the panel and are cut at its edges.
void SkinnedWindow::DrawTree(int parent, const RECT& clip) {
    for (int id = int(controls_.size()); id >= 1; --id) {
        Control* c = ControlAt(id);
        if (!c || c->Parent() != parent || !c->Shown()) continue;
        c->RenderIfStale();
        RECT r = c->Rect();
        Blend(static_cast<uint32_t*>(frameBits_), def_.width, clip, c->Own(), r.left, r.top);
        if (c->Def().kind == Kind::ShapeframeEx) {
            RECT inner;
            if (IntersectRect(&inner, &clip, &r)) DrawTree(id, inner);
        }
    }
}

// Composition is a plain blend of the controls' premultiplied images into the frame's DIB.
void SkinnedWindow::Compose() {
    memset(frameBits_, 0, ImageBytes(def_.width, def_.height));
    RECT all{0, 0, def_.width, def_.height};
    DrawTree(0, all);
}

void SkinnedWindow::Present() {
    if (!hwnd_) return;
    GdiFlush();
    POINT source{0, 0};
    SIZE size{def_.width, def_.height};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd_, nullptr, nullptr, &size, frameDc_, &source, 0, &blend, ULW_ALPHA);
}

// ---------------------------------------------------------------------------------------------
// Input

int SkinnedWindow::HitLocked(int x, int y) const {
    // Top first, as drawn in reverse; only controls that take presses count, and the window
    // element takes what is left when it drags.
    POINT pt{x, y};
    std::function<int(int)> hit = [&](int parent) -> int {
        for (int id = 1; id <= int(controls_.size()); ++id) {
            Control* c = ControlAt(id);
            if (!c || c->Parent() != parent || !c->Shown()) continue;
            RECT r = c->Rect();
            if (!PtInRect(&r, pt)) continue;
            if (c->Def().kind == Kind::ShapeframeEx) {
                if (int inner = hit(id)) return inner;
                continue;
            }
            if (c->TakesPress() || (c->Def().kind == Kind::WindowEx && WindowElementDrags(*c))) return id;
        }
        return 0;
    };
    return hit(0);
}

int SkinnedWindow::HitTest(int x, int y) {
    Hold hold(*this);
    return HitLocked(x, y);
}

void SkinnedWindow::SetHot(int id) {
    if (id == hot_) return;
    if (Control* old = ControlAt(hot_)) old->SetState(kNormal);
    hot_ = id;
    if (Control* c = ControlAt(hot_)) {
        if (c->Enabled() && (c->Clickable() || c->Focusable())) c->SetState(kHot);
        else if (c->Def().kind == Kind::WindowEx) hot_ = 0;
    }
}

void SkinnedWindow::SetFocus(int id) {
    if (id == focus_) return;
    Control* old = ControlAt(focus_);
    focus_ = id;
    if (old) old->OnFocus(false);
    if (Control* c = ControlAt(focus_)) c->OnFocus(true);
    if (focus_) SetTimer(hwnd_, kBlinkTimer, GetCaretBlinkTime(), nullptr);
    else KillTimer(hwnd_, kBlinkTimer);
}

LRESULT CALLBACK SkinnedWindow::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* w = static_cast<SkinnedWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        w->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    }
    auto* w = reinterpret_cast<SkinnedWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!w) return DefWindowProcW(hwnd, msg, wp, lp);
    return w->Handle(hwnd, msg, wp, lp);
}

static bool KeyDown(int vk) { return GetKeyState(vk) < 0; }

LRESULT SkinnedWindow::Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_TIMER:
            if (wp == kComposeTimer) OnTimer();
            if (wp == kBlinkTimer) {
                Hold hold(*this);
                if (Control* c = ControlAt(focus_); c && !ended_ && GetFocus() == hwnd_) c->OnBlink();
            }
            return 0;
        case kArmTimer: {
            Hold hold(*this);
            armAsked_ = false;
            if (!timerArmed_ && !ended_) timerArmed_ = SetTimer(hwnd_, kComposeTimer, kComposeMs, nullptr) != 0;
            return 0;
        }
        case kApplyPosition:
            ApplyPositionState();
            return 0;
        case kSetIcon: {
            Hold hold(*this);
            if (ended_ || icon_) return 0;
            Image picture = DecodeImage(def_.icon->Bytes(), def_.icon->length);
            if (picture && gdip::GdipCreateHICONFromBitmap(static_cast<gdip::GpBitmap*>(picture.get()), &icon_) == gdip::Ok) {
                SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
                SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
            }
            return 0;
        }

        case WM_MOUSEMOVE: {
            int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
            Hold hold(*this);
            if (ended_) return 0;
            if (Control* c = ControlAt(pressed_)) {
                RECT r = c->Rect();
                c->OnDrag(x - r.left, y - r.top);
                if (c->Clickable()) c->SetState(HitLocked(x, y) == pressed_ ? kPressed : kNormal);
            } else {
                SetHot(HitLocked(x, y));
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
                TrackMouseEvent(&track);
            }
            return 0;
        }
        case WM_MOUSELEAVE: {
            Hold hold(*this);
            if (!ended_ && !pressed_) SetHot(0);
            return 0;
        }
        case WM_LBUTTONDOWN: {
            int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
            if (ended_) return 0;
            bool drag = false;
            {
                Hold hold(*this);
                if (ended_) return 0;
                int id = HitLocked(x, y);
                Control* c = ControlAt(id);
                if (!c) {
                    SetFocus(0);
                    return 0;
                }
                if (c->Def().kind == Kind::WindowEx) {
                    SetFocus(0);
                    drag = true;
                } else if (c->Enabled()) {  // a disabled control takes the press and does nothing
                    SetFocus(c->Focusable() ? id : 0);
                    pressed_ = id;
                    RECT r = c->Rect();
                    c->OnPress(x - r.left, y - r.top, (wp & MK_SHIFT) != 0);
                    if (c->Clickable()) c->SetState(kPressed);
                }
            }
            if (drag) {
                // The system's own move loop: the window follows the mouse until release.
                ReleaseCapture();
                POINT screen{x, y};
                ClientToScreen(hwnd_, &screen);
                SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
            } else if (pressed_) {
                SetCapture(hwnd_);
            }
            return 0;
        }
        case WM_LBUTTONUP: {
            int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
            int clicked = 0;
            {
                Hold hold(*this);
                if (ended_) return 0;
                Control* c = ControlAt(pressed_);
                if (c) {
                    bool over = HitLocked(x, y) == pressed_;
                    if (over && c->Clickable() && c->Enabled()) {
                        clicked = pressed_;
                        c->OnClick();
                    }
                    if (c->Clickable()) c->SetState(over ? kHot : kNormal);
                    hot_ = over ? pressed_ : 0;
                }
                pressed_ = 0;
            }
            if (GetCapture() == hwnd_) ReleaseCapture();
            // The handler runs without the lock: it may write properties, or take long.
            if (clicked) runtime::RaiseEvent(id_, clicked, 0);
            return 0;
        }
        case WM_CAPTURECHANGED: {
            Hold hold(*this);
            if (pressed_ && reinterpret_cast<HWND>(lp) != hwnd_) {
                if (Control* c = ControlAt(pressed_))
                    if (c->Clickable()) c->SetState(kNormal);
                pressed_ = 0;
            }
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            // The second press of a double click: no press and no click, but on a check box.
            bool press;
            {
                Hold hold(*this);
                Control* c = ControlAt(HitLocked(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
                press = c && c->PressOnDoubleClick();
            }
            return press ? Handle(hwnd, WM_LBUTTONDOWN, wp, lp) : 0;
        }
        case WM_MOUSEWHEEL: {
            POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            ScreenToClient(hwnd_, &pt);
            Hold hold(*this);
            if (ended_) return 0;
            if (Control* c = ControlAt(HitLocked(pt.x, pt.y)))
                if (c->OnWheel(GET_WHEEL_DELTA_WPARAM(wp))) return 0;
            if (Control* c = ControlAt(focus_)) c->OnWheel(GET_WHEEL_DELTA_WPARAM(wp));
            return 0;
        }
        case WM_SETCURSOR:
            if (LOWORD(lp) == HTCLIENT) {
                POINT pt;
                GetCursorPos(&pt);
                ScreenToClient(hwnd_, &pt);
                Hold hold(*this);
                Control* c = ControlAt(HitLocked(pt.x, pt.y));
                bool text = c && c->Focusable() && c->Enabled();
                SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(text ? IDC_IBEAM : IDC_ARROW)));
                return TRUE;
            }
            break;

        case WM_KEYDOWN: {
            // Esc alone closes the window the way the system's close command does.
            if (wp == VK_ESCAPE && !KeyDown(VK_CONTROL) && !KeyDown(VK_SHIFT) && !KeyDown(VK_MENU)) {
                SendMessageW(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
                return 0;
            }
            Hold hold(*this);
            if (ended_) return 0;
            if (Control* c = ControlAt(focus_)) c->OnKey(UINT(wp), KeyDown(VK_CONTROL), KeyDown(VK_SHIFT));
            return 0;
        }
        case WM_CHAR: {
            Hold hold(*this);
            if (ended_) return 0;
            if (Control* c = ControlAt(focus_)) c->OnChar(wchar_t(wp));
            return 0;
        }
        case WM_KILLFOCUS:
        case WM_SETFOCUS: {
            Hold hold(*this);
            if (Control* c = ControlAt(focus_)) c->OnFocus(msg == WM_SETFOCUS);
            break;
        }
        case WM_SIZE:
            // Coming back from the taskbar: show the frame again.
            if (wp == SIZE_RESTORED) {
                Hold hold(*this);
                MarkDirty();
            }
            break;

        case WM_DESTROY: {
            Hold hold(*this);
            ended_ = true;
            KillTimer(hwnd_, kComposeTimer);
            timerArmed_ = false;
            break;
        }
        case WM_NCDESTROY: {
            {
                Hold hold(*this);
                hwnd_ = nullptr;
            }
            runtime::NotifyWindowDestroyed(id_);
            break;
        }
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---------------------------------------------------------------------------------------------

void SkinnedWindow::EndAll() {
    std::lock_guard<std::mutex> hold(registryLock);
    for (SkinnedWindow* w : Registry()) {
        Hold h(*w);
        w->ended_ = true;
        // GDI+ is about to shut down: let go of everything drawn with it now.
        w->controls_.clear();
    }
}

SkinnedWindow* FindSkinnedWindow(int window) {
    std::lock_guard<std::mutex> hold(registryLock);
    auto& all = Registry();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->Id() == window) return *it;
    return nullptr;
}

runtime::HostedWindow* CreateWindowFromTemplate(const runtime::WindowTemplate& t) {
    // Without GDI+ (the kit's facility not started, or gdiplus.dll missing) there is no window.
    if (!t.definition || !GdiplusStarted()) return nullptr;
    auto window = std::make_unique<SkinnedWindow>(t, *static_cast<const WindowDef*>(t.definition));
    if (!window->Create()) return nullptr;
    return window.release();
}

int32_t InsertText(int window, int control, int32_t position, const Text& text) {
    SkinnedWindow* w = FindSkinnedWindow(window);
    return w ? w->InsertText(control, position, text) : -1;
}

}  // namespace skin

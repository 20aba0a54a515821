// Control properties, routed to the loaded window that hosts the control.
//
// A window that is not loaded is the caller's fault and a run-time error. A window whose HWND
// is gone, or a program whose clean-up has begun, is the end arriving while a worker is still
// busy: its writes are dropped and its reads give 0 / "", without a box.
#include <cstdio>

#include "internal.h"

namespace runtime {
namespace {

[[noreturn]] void ReportBadProperty(int window, int control, int property) {
    char message[96];
    snprintf(message, sizeof message, "访问属性失败：窗口 %d，控件 %d，属性 %d", window, control,
             property);
    ReportRuntimeErrorText(0, message);
}

void Write(int window, int control, int property, const PropertyValue& value) {
    HostedWindow* w = WindowForAccess(window);
    if (!w) return;
    if (!w->WriteProperty(control, property, value) && FindLoadedWindow(window))
        ReportBadProperty(window, control, property);
}

bool Read(int window, int control, int property, PropertyValue& out) {
    HostedWindow* w = WindowForAccess(window);
    if (!w) return false;
    if (w->ReadProperty(control, property, out)) return true;
    if (FindLoadedWindow(window)) ReportBadProperty(window, control, property);
    return false;
}

}  // namespace

void WriteControlProperty(int window, int control, int property, int32_t value) {
    PropertyValue v;
    v.kind = PropertyValue::Int;
    v.i = value;
    Write(window, control, property, v);
}

void WriteControlProperty(int window, int control, int property, const Text& value) {
    PropertyValue v;
    v.kind = PropertyValue::String;
    v.text = value;
    Write(window, control, property, v);
}

void WriteControlProperty(int window, int control, int property, const ByteSet& value) {
    PropertyValue v;
    v.kind = PropertyValue::Bytes;
    v.bytes = value.Bytes();
    v.size = value.length;
    Write(window, control, property, v);
}

int32_t ReadControlPropertyInt(int window, int control, int property) {
    PropertyValue v;
    if (!Read(window, control, property, v)) return 0;
    return v.kind == PropertyValue::Int ? v.i : 0;
}

Text ReadControlPropertyText(int window, int control, int property) {
    PropertyValue v;
    if (!Read(window, control, property, v)) return Text();
    return v.kind == PropertyValue::String ? v.text : Text();
}

}  // namespace runtime

// The skinned-control kit: one layered window drawn with GDI+, its controls addressed through
// the run time's control properties, and the few commands that are not properties.
#pragma once

#include <cstdint>

#include "runtime.h"

namespace skin {

// Inserts text into an edit box's content at a byte position; -1 appends at the end.
// Returns the new content length in bytes, or -1 when the control is not an edit box.
int32_t InsertText(int window, int control, int32_t position, const runtime::Text& text);

// The kit as a support facility of the run time (GDI+ start-up and shut-down).
const runtime::Facility& Facility();

}  // namespace skin

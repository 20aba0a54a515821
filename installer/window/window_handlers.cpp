// The two handlers that belong to the window itself.
#include "art.h"
#include "window_def.h"

namespace installer {

// Created event: the skinned window element draws the background picture from now on, so it is
// in place before the window is first shown.
void OnWindowCreated() {
    runtime::WriteControlProperty(kStartWindow, 窗口EX1, 11, BackgroundPicture);
}

// "-": position state 2 minimizes the window; the taskbar button brings it back.
void OnMinimizeClicked() {
    runtime::WriteControlProperty(kStartWindow, runtime::kWindowSelf, 18, 2);
}

}  // namespace installer

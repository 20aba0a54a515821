// Page 1, the directory page: choose the install folder, then start the installation.
#include <atomic>

#include "install_steps.h"
#include "window/window_def.h"

namespace installer {

namespace {

// Set by the first Next. Page 1 disappears only at the kit's next repaint, so clicks queued
// before it still reach this page's buttons; the flag keeps the run at one extraction and keeps
// the path box still while the worker reads it.
std::atomic<bool> gInstallStarted{false};

}  // namespace

void OnBrowseClicked() {
    if (gInstallStarted.load()) return;
    // Whatever comes back replaces the box's text: a cancelled dialog empties it.
    runtime::Text folder = runtime::BrowseForFolder("安装目录");
    // The dialog's own loop can dispatch a Next click queued before it opened: once the worker
    // runs, its folder must not change under it.
    if (gInstallStarted.load()) return;
    runtime::WriteControlProperty(kStartWindow, 编辑框EX1, 8, folder);
}

void OnDirectoryNextClicked() {
    if (gInstallStarted.exchange(true)) return;
    runtime::WriteControlProperty(kStartWindow, 滑块条EX2, 8, 666);
    runtime::WriteControlProperty(kStartWindow, 外形框EX1, 10, 0);
    runtime::WriteControlProperty(kStartWindow, 外形框EX2, 10, 1);
    // The page switch comes first, so every change the extraction makes to pages 2 and 3 comes
    // after it. A thread that cannot start leaves page 2 at 0: nothing else to do.
    (void)runtime::StartThread(ExtractThreadEntry);
}

}  // namespace installer

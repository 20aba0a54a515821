// The welcome screen's install button: put the product archive into the temp folder as
// "Velkor.zip", then turn the window to page 1 (directory).
#include <atomic>

#include "install_steps.h"
#include "payload.h"
#include "window/window_def.h"

namespace installer {

namespace {

// Set by the first click. The button disappears only at the kit's next repaint, after the input
// queued during the write has been handled; without the flag a click burst would write the
// 16 MB file once per click. The later clicks would end in the same state, so they may as well
// do nothing.
std::atomic<bool> gPlacementBegun{false};

// Set when the write failed. An older archive left in its place (read-only, hidden, held open)
// must not be installed in its stead, nor a part-written one: the worker then extracts nothing.
std::atomic<bool> gPlacementFailed{false};

}  // namespace

runtime::Text TemporaryArchivePath() {
    // Joined as it stands: the temp folder ends in "\", so the name holds "\/", which Windows
    // takes as one separator. Without a temp folder the name is "/Velkor.zip", at the root of
    // the current drive.
    return runtime::GetSpecialFolder(11) + "/Velkor.zip";
}

bool ArchivePlacementFailed() { return gPlacementFailed.load(); }

void OnInstallClicked() {
    if (gPlacementBegun.exchange(true)) return;

    // One synchronous write straight from the constant data. Page 1 opens whatever came of it;
    // a failure is kept for Next, which reports it instead of extracting.
    if (!runtime::WriteBytesToFile(TemporaryArchivePath(), PayloadArchive)) gPlacementFailed = true;

    runtime::WriteControlProperty(kStartWindow, 滑块条EX1, 8, 333);
    runtime::WriteControlProperty(kStartWindow, 外形框EX1, 10, 1);
    runtime::WriteControlProperty(kStartWindow, 标签EX5, 15, 0);
    runtime::WriteControlProperty(kStartWindow, 按钮_安装, 12, 0);
}

}  // namespace installer

// The extraction worker: the thread that Next starts, extracting the temporary archive into
// the folder the path box names. Everything visible is done by the progress handler, which the
// ZIP component calls on this thread.
#include "install_steps.h"
#include "window/window_def.h"
#include "zip_extract.h"

namespace installer {

DWORD WINAPI ExtractThreadEntry(void*) {
    ExtractPayload();
    return 0;  // nobody reads it: the thread was started detached
}

namespace {

// Closed right behind Next (Esc, Alt+F4, "X"): the window is going (DestroyWindow hides it before
// the kit hears of it), gone, or the run time's clean-up has begun. From then on the path box
// reads as "", which is not a choice of the user's.
bool ProgramEnding() {
    runtime::HostedWindow* window = runtime::FindLoadedWindow(kStartWindow);
    return !window || !IsWindowVisible(window->Handle());
}

}  // namespace

void ExtractPayload() {
    runtime::Text archive = TemporaryArchivePath();
    // Read once: page 1 is hidden by now, so the box no longer changes.
    runtime::Text destination = runtime::ReadControlPropertyText(kStartWindow, 编辑框EX1, 8);
    // Asked after the read: a box read empty while ending would send the product to the root of
    // the drive. A box the user left empty still goes there.
    if (ProgramEnding()) return;
    if (ArchivePlacementFailed()) {
        ReportArchiveNotPlaced(archive);
        return;
    }
    // The result is not needed here: the progress handler learns the outcome at the final event.
    (void)zip::ZipExtract(kStartWindow, ZIP压缩1, archive.c_str(), destination.c_str());
}

}  // namespace installer

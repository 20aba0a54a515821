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

void ExtractPayload() {
    // Built exactly as the install button built it, "\/" pair included: Windows takes the pair
    // as one separator.
    runtime::Text archive = runtime::GetSpecialFolder(11) + "/Velkor.zip";
    // Read once: page 1 is hidden by now, so the box no longer changes.
    runtime::Text destination = runtime::ReadControlPropertyText(kStartWindow, 编辑框EX1, 8);
    // The result is not needed here: the progress handler learns the outcome at the final event.
    (void)zip::ZipExtract(kStartWindow, ZIP压缩1, archive.c_str(), destination.c_str());
}

}  // namespace installer

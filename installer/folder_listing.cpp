// The folder listing behind the install log, and the input pump it runs after every file.
#include "install_steps.h"

namespace installer {

using runtime::Text;
using runtime::TextArray;

int32_t ListFolderFiles(Text& folder, const Text& mask, TextArray& array, bool withPath) {
    // By bytes on purpose: a folder text whose last double-byte character has 0x5C as its
    // second byte counts as ending in "\" and gets nothing added.
    if (folder.empty() || folder.back() != '\\') folder += '\\';

    runtime::FindState search;
    Text name = runtime::FindFile(folder + mask, search);
    while (!name.empty()) {
        array.push_back(withPath ? folder + name : name);
        PumpPendingInput();
        name = runtime::FindFile(Text(), search);
    }
    int32_t count = static_cast<int32_t>(array.size());
    // FindFile closed the search when it ran out of names; this covers any other way out.
    runtime::CloseFind(search);
    return count;
}

void PumpPendingInput() {
    if (runtime::CallGetInputState()) runtime::ProcessEvents();
}

}  // namespace installer

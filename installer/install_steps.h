// The steps of the install road that run beside the window's handlers: the extraction worker
// and the folder listing that the install log is built from.
#pragma once

#include <windows.h>

#include <cstdint>

#include "runtime.h"

namespace installer {

// Appends the files of `folder` that match `mask` to `array` (bare names, or folder + name when
// withPath) and returns the array's element count. A "\" is added to the caller's folder text
// when its last byte is not one. Waiting input is handled after every file.
int32_t ListFolderFiles(runtime::Text& folder, const runtime::Text& mask, runtime::TextArray& array,
                        bool withPath);

// Handles the calling thread's waiting messages, but only when mouse-button or keyboard input
// is among them. A waiting WM_QUIT stays queued.
void PumpPendingInput();

// The worker thread's start routine; its parameter is not read.
DWORD WINAPI ExtractThreadEntry(void* parameter);

// Extracts the temporary archive into the folder the path box names.
void ExtractPayload();

}  // namespace installer

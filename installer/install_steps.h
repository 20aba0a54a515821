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

// The temporary archive's name: the temp folder followed by "/Velkor.zip", joined as it stands
// (the "\/" pair names the file in the temp folder; no temp folder gives "/Velkor.zip").
runtime::Text TemporaryArchivePath();

// Whether the install button's write of the temporary archive failed.
bool ArchivePlacementFailed();

// The worker thread's start routine; its parameter is not read.
DWORD WINAPI ExtractThreadEntry(void* parameter);

// Extracts the temporary archive into the folder the path box names. Extracts nothing when the
// program is ending, or when the archive could not be placed (page 2 then says so).
void ExtractPayload();

// Page 2 after a placement that failed: the bar at 0, the log listing, the error box naming the
// temporary archive, as after a failed extraction.
void ReportArchiveNotPlaced(const runtime::Text& archivePath);

}  // namespace installer

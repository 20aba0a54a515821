// The ZIP extraction component: extracts an archive into a folder and reports progress through
// event 1 of its control, raised on the calling thread after every entry and once at the end.
#pragma once

#include <cstdint>

#include "runtime.h"

namespace zip {

constexpr int kProgressEvent = 1;

// 1: ran to its end, or a handler stopped it; 0: failed; -1: an argument is null, or the
// archive names nothing that exists. One extraction at a time per process: a call from another
// thread waits for the running one; a call from a progress handler of the running one gives -1
// at once, with no event. The final event comes after the archive has been closed and the
// extraction has ended: its handler may change the archive or start the next extraction.
int32_t ZipExtract(int window, int control, const char* archivePath, const char* destination);

// What the extraction running on the calling thread has come to, for its progress handler
// (which runs on that thread) to read, at the final event too. Outside an extraction nothing
// has failed: result 1, no failure, no path.
enum class Failure {
    None,
    MissingArchive,     // the archive names nothing that exists
    DestinationFolder,  // a level of the destination could not be created
    DamagedArchive,     // the archive test, the open or the central directory failed, or the
                        // entries could be read only in part (the result stays 1)
    EntryFolder,        // an entry's folder could not be created
    EntryFile,          // an entry's file could not be created or written
    EntryData,          // an entry's data could not be read, inflated, or failed its CRC-32
    UnsafeName,         // an entry's name leads out of the destination
};
struct Outcome {
    int32_t result = 1;      // the result so far
    Failure failure = Failure::None;
    runtime::Text lastPath;  // the output path handled last (the failing one after a failure)
};
Outcome CurrentOutcome();

}  // namespace zip

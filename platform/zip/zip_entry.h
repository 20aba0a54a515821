// What an archive entry's header tells the extraction: directory or file, the attributes its
// file is created with, and the times the finished file gets.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace zip {

// Bit 4 is the MS-DOS directory attribute; bit 30 the directory type of a Unix mode kept in
// the upper 16 bits.
bool IsDirectoryEntry(uint32_t externalAttributes);

// The attributes a file is created with. A Unix mode without owner-write (bit 23 clear) counts
// as read-only, so an archive made on MS-DOS (upper 16 bits 0) gives read-only files.
DWORD CreationAttributes(uint32_t externalAttributes);

struct EntryTimes {
    bool hasCreation = false, hasAccess = false, hasWrite = false;
    FILETIME creation{}, access{}, write{};
};

// The stored DOS date (upper 16 bits) and time, taken as a UTC time as they stand. False for a
// date or time that names no real moment.
bool DosTimeToFileTime(uint32_t dosDateTime, FILETIME& out);

// A signed 32-bit Unix time (so a time before 1970 stays before 1970), exactly to the second.
FILETIME UnixTimeToFileTime(int32_t seconds);

// Starts from the DOS date and time, then lets an extended-timestamp ("UT") block of the local
// header's extra field replace the times it carries.
EntryTimes FileTimesOf(uint32_t dosDateTime, const uint8_t* localExtra, size_t localExtraSize);

}  // namespace zip

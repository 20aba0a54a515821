#include "zip_entry.h"

namespace zip {

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

constexpr uint16_t kExtendedTimestampTag = 0x5455;  // "UT" as a little-endian tag

// Replaces the times that one extended-timestamp block carries. Its flags announce them in the
// order modification, access, creation; a time that would run past the block or the field is
// not there.
void ApplyExtendedTimestamp(const uint8_t* data, size_t size, EntryTimes& times) {
    if (size < 1) return;
    uint8_t flags = data[0];
    size_t at = 1;
    struct { uint8_t bit; bool EntryTimes::*has; FILETIME EntryTimes::*time; } const kOrder[] = {
        {1, &EntryTimes::hasWrite, &EntryTimes::write},
        {2, &EntryTimes::hasAccess, &EntryTimes::access},
        {4, &EntryTimes::hasCreation, &EntryTimes::creation},
    };
    for (const auto& t : kOrder) {
        if (!(flags & t.bit)) continue;
        if (at + 4 > size) return;
        times.*t.has = true;
        times.*t.time = UnixTimeToFileTime(static_cast<int32_t>(Le32(data + at)));
        at += 4;
    }
}

}  // namespace

bool IsDirectoryEntry(uint32_t externalAttributes) {
    return (externalAttributes & (1u << 4)) || (externalAttributes & (1u << 30));
}

DWORD CreationAttributes(uint32_t externalAttributes) {
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (externalAttributes & (1u << 5)) attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (externalAttributes & (1u << 1)) attributes |= FILE_ATTRIBUTE_HIDDEN;
    if ((externalAttributes & (1u << 0)) || !(externalAttributes & (1u << 23)))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (externalAttributes & (1u << 2)) attributes |= FILE_ATTRIBUTE_SYSTEM;
    return attributes;
}

bool DosTimeToFileTime(uint32_t dosDateTime, FILETIME& out) {
    uint16_t date = static_cast<uint16_t>(dosDateTime >> 16);
    uint16_t time = static_cast<uint16_t>(dosDateTime);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(1980 + (date >> 9));
    st.wMonth = static_cast<WORD>((date >> 5) & 0x0F);
    st.wDay = static_cast<WORD>(date & 0x1F);
    st.wHour = static_cast<WORD>(time >> 11);
    st.wMinute = static_cast<WORD>((time >> 5) & 0x3F);
    st.wSecond = static_cast<WORD>((time & 0x1F) * 2);
    // A damaged header can hold any bits: name no moment that does not exist.
    static const uint8_t kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > kDays[st.wMonth - 1] ||
        st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59)
        return false;
    return SystemTimeToFileTime(&st, &out) != FALSE;
}

FILETIME UnixTimeToFileTime(int32_t seconds) {
    // 100-ns ticks from 1601-01-01 to 1970-01-01.
    constexpr int64_t kEpochDelta = 116444736000000000LL;
    uint64_t ticks = static_cast<uint64_t>(kEpochDelta + int64_t(seconds) * 10000000LL);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

EntryTimes FileTimesOf(uint32_t dosDateTime, const uint8_t* localExtra, size_t localExtraSize) {
    EntryTimes times;
    FILETIME dos;
    if (DosTimeToFileTime(dosDateTime, dos)) {
        times.hasCreation = times.hasAccess = times.hasWrite = true;
        times.creation = times.access = times.write = dos;
    }
    if (localExtraSize <= 4) return times;
    // Blocks of tag, size, data; a block is looked at only while five bytes remain from its
    // start. The first "UT" block ends the walk.
    for (size_t at = 0; localExtraSize - at >= 5;) {
        uint16_t tag = Le16(localExtra + at);
        size_t size = Le16(localExtra + at + 2);
        if (tag == kExtendedTimestampTag) {
            size_t available = localExtraSize - at - 4;
            ApplyExtendedTimestamp(localExtra + at + 4, size < available ? size : available, times);
            break;
        }
        at += 4 + size;
        if (at >= localExtraSize) break;
    }
    return times;
}

}  // namespace zip

/*
 * Records the events the ZIP component raises, builds test archives with minizip's zip API, and
 * wraps the Win32 file calls the tests check results with. runtime::RaiseEvent, defined at the
 * end, shares g_events and g_handler with the zip_test functions: each raised event first runs the
 * handler set by SetHandler, then is appended with the outcome read at that moment. ResetEvents
 * clears both, so it must run between tests. Scratch gives each test an emptied folder to write
 * archives into.
 */
#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "zip.h"
#include "zlib.h"

namespace zip_test {

namespace {
// Filled only by runtime::RaiseEvent, in raise order; kept until ResetEvents.
std::vector<Event> g_events;
// Empty unless SetHandler was called; RaiseEvent then leaves its result default-constructed.
std::function<runtime::EventResult(int32_t)> g_handler;
}  // namespace

std::vector<Event>& Events() { return g_events; }

std::vector<int32_t> EventValues() {
    std::vector<int32_t> values;
    for (const Event& e : g_events) values.push_back(e.value);
    return values;
}

zip::Outcome LastOutcome() {
    // With no events this is a non-fatal test failure, and the test goes on with a default
    // Outcome.
    if (g_events.empty()) {
        ADD_FAILURE() << "no event was raised, so no handler read an outcome";
        return {};
    }
    return g_events.back().outcome;
}

void SetHandler(std::function<runtime::EventResult(int32_t)> handler) { g_handler = std::move(handler); }

void ResetEvents() {
    g_events.clear();
    // The handler is cleared too, so one test's handler never answers the next test's events.
    g_handler = nullptr;
}

Entry Folder(const std::string& name) {
    Entry e;
    e.name = name;
    e.method = 0;
    // Same bit as FILE_ATTRIBUTE_DIRECTORY, which IsFolder tests.
    e.externalAttributes = 0x10;
    return e;
}

Entry File(const std::string& name, const std::string& data, int method) {
    Entry e;
    e.name = name;
    e.data = data;
    e.method = method;
    return e;
}

void WriteArchive(const std::string& path, const std::vector<Entry>& entries) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr) << path;
    for (const Entry& e : entries) {
        zip_fileinfo info{};
        info.dosDate = e.dosDateTime;
        info.external_fa = e.externalAttributes;
        // Stored entries (method 0) take level 0; only method 8 deflates at the default level.
        int level = e.method == 8 ? Z_DEFAULT_COMPRESSION : 0;
        // Made by MS-DOS (host 0), format 6.3, like the shipped archive.
        ASSERT_EQ(zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, e.localExtra.data(),
                                          static_cast<uInt>(e.localExtra.size()), nullptr, 0,
                                          nullptr, e.method, level, e.raw ? 1 : 0, -MAX_WBITS,
                                          DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 63, 0, 0),
                  ZIP_OK);
        // Empty data is not written, so folders and empty files get only a header.
        if (!e.data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())), ZIP_OK);
        }
        // Raw entries were written as given, so minizip cannot compute their size and crc; the
        // entry's rawSize and rawCrc are used instead.
        int closed = e.raw ? zipCloseFileInZipRaw(zf, e.rawSize, e.rawCrc) : zipCloseFileInZip(zf);
        ASSERT_EQ(closed, ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    // Sharing writes lets a file still open for writing elsewhere be read. A file that cannot be
    // opened gives "", the same as an empty file.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return bytes;
    char block[65536];
    DWORD got = 0;
    while (ReadFile(h, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
    CloseHandle(h);
    return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // CREATE_ALWAYS truncates an existing file before the single write.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    CloseHandle(h);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

DWORD Attributes(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return a;
    // For example, READONLY|ARCHIVE gives READONLY, and ARCHIVE alone gives 0 and so
    // FILE_ATTRIBUTE_NORMAL. Folders and INVALID_FILE_ATTRIBUTES come back unchanged.
    a &= ~DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL);
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

bool KeepsCreationTime(const std::string& folder) {
    std::string probe = folder + "creation-probe";
    WriteBytes(probe, "p");
    HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The two times differ by ten years, so a creation time that only mirrors the write time fails
    // the comparison below.
    FILETIME created = UtcFileTime(2001, 2, 3, 4, 5, 6), written = UtcFileTime(2011, 2, 3, 4, 5, 6);
    SetFileTime(h, &created, nullptr, &written);
    CloseHandle(h);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExA(probe.c_str(), GetFileExInfoStandard, &data);
    DeleteFileA(probe.c_str());
    return Ticks(data.ftCreationTime) == Ticks(created);
}

std::vector<std::string> List(const std::string& folder) {
    std::vector<std::string> names;
    std::string pattern = folder;
    // The separator is added only when missing, so "a" and "a\" both search "a\*".
    if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((pattern + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = fd.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    // Sorting makes the result independent of the order the file system enumerates in.
    std::sort(names.begin(), names.end());
    return names;
}

void RemoveTree(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return;
    // Clearing attributes first lets read-only files and folders be deleted.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (a & FILE_ATTRIBUTE_DIRECTORY) {
        // Children go first because RemoveDirectoryA only removes an empty folder.
        for (const std::string& name : List(path)) RemoveTree(path + "\\" + name);
        RemoveDirectoryA(path.c_str());
    } else {
        DeleteFileA(path.c_str());
    }
}

std::string Scratch() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // A "/" from parameterized test names would otherwise split the folder into subfolders.
    for (char& c : name)
        if (c == '/') c = '_';
    CreateDirectoryA("D:\\zip-tests", nullptr);
    std::string folder = "D:\\zip-tests\\" + name;
    // Anything left from an earlier run of the same test is removed before the folder is
    // recreated.
    RemoveTree(folder);
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + "\\";
}

uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
    // DOS time stores seconds in 2-second steps. For 2021-06-15 12:00:00, date is 41<<9|6<<5|15 =
    // 0x52CF and time is 12<<11 = 0x6000, giving Entry's default 0x52CF6000.
    uint32_t date = (year - 1980) << 9 | month << 5 | day;
    uint32_t time = hour << 11 | minute << 5 | second / 2;
    return date << 16 | time;
}

FILETIME UtcFileTime(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME st{};
    st.wYear = WORD(year); st.wMonth = WORD(month); st.wDay = WORD(day);
    st.wHour = WORD(hour); st.wMinute = WORD(minute); st.wSecond = WORD(second);
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return ft;
}

// Joins the two 32-bit halves so times compare as one number.
uint64_t Ticks(const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

}  // namespace zip_test

// The run time's dispatch, as the component sees it: the test's handler runs at once on the
// raising thread and its result goes back.
namespace runtime {
EventResult RaiseEvent(int window, int control, int event, std::initializer_list<int32_t> args) {
    // A call with no arguments records -12345.
    int32_t value = args.size() > 0 ? *args.begin() : -12345;
    EventResult result;
    if (zip_test::g_handler) result = zip_test::g_handler(value);
    // The outcome is read after the handler has run, so it shows what the handler saw.
    zip_test::g_events.push_back({window, control, event, value, zip::CurrentOutcome()});
    return result;
}
}  // namespace runtime

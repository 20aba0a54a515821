// ZipExtract: extracts an archive into a folder, entry by entry, and reports progress through
// the control's event 1 after every entry and once at the end.
#include "zip_extract.h"

#include <windows.h>

#include <atomic>
#include <vector>

#include "unzip.h"
#include "iowin32.h"  // after unzip.h, which declares what it uses
#include "scoped.h"
#include "zip_entry.h"
#include "zip_paths.h"

namespace zip {

namespace {

constexpr DWORD kBlockSize = 16384;

// Owns the open archive.
class Archive {
public:
    Archive() = default;
    ~Archive() { Close(); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    bool Open(const char* path) {
        // iowin32 opens a file for reading with FILE_SHARE_READ: others may read the archive
        // while it is extracted, nobody may change it.
        zlib_filefunc64_def io;
        fill_win32_filefunc64A(&io);
        file_ = unzOpen2_64(path, &io);
        return file_ != nullptr;
    }
    unzFile Get() const { return file_; }
    void Close() {
        if (file_) unzClose(file_);
        file_ = nullptr;
    }

private:
    unzFile file_ = nullptr;
};

// The entry's data opened for reading; closed at the end of every road but the checked one.
class EntryData {
public:
    explicit EntryData(unzFile archive) : archive_(archive) {}
    ~EntryData() {
        if (open_) (void)unzCloseCurrentFile(archive_);  // a failure is already on its way
    }
    EntryData(const EntryData&) = delete;
    EntryData& operator=(const EntryData&) = delete;
    bool Open() { return open_ = unzOpenCurrentFile(archive_) == UNZ_OK; }
    // False when the data's CRC-32 does not match the stored one.
    bool CloseChecked() {
        open_ = false;
        return unzCloseCurrentFile(archive_) == UNZ_OK;
    }

private:
    unzFile archive_;
    bool open_ = false;
};

// ---------------------------------------------------------------------------------------------
// One extraction at a time, and the outcome of the running or last one.

SRWLOCK g_extractionLock = SRWLOCK_INIT;
std::atomic<DWORD> g_extractingThread{0};

// The outcome of the extraction running on this thread, null when none runs: set for the
// whole of ZipExtract, its final event included (the lock is let go by then, and an extraction
// on another thread may have begun). The outcome itself lives in ZipExtract's frame. Only a
// plain pointer here: the compiler keeps thread_local objects in storage that is freed at the
// thread's end before their destructors run, so an object with a destructor would be destroyed
// in freed memory.
thread_local Outcome* t_running = nullptr;

// Points this thread's t_running at one outcome until the call that made it returns; then
// back to what it was (a refused call from a handler leaves its extraction's outcome shown).
class ShownOutcome {
public:
    ShownOutcome() : previous_(t_running) {}
    ~ShownOutcome() { t_running = previous_; }
    ShownOutcome(const ShownOutcome&) = delete;
    ShownOutcome& operator=(const ShownOutcome&) = delete;
    void Show(Outcome& outcome) { t_running = &outcome; }

private:
    Outcome* previous_;
};

// Serialises extractions between threads. A call from a progress handler of the running
// extraction, on its own thread, would overlap it and is refused (Held() is false).
class ExtractionLock {
public:
    ExtractionLock() {
        if (g_extractingThread.load() == GetCurrentThreadId()) return;
        AcquireSRWLockExclusive(&g_extractionLock);
        g_extractingThread.store(GetCurrentThreadId());
        held_ = true;
    }
    ~ExtractionLock() {
        if (!held_) return;
        g_extractingThread.store(0);
        ReleaseSRWLockExclusive(&g_extractionLock);
    }
    ExtractionLock(const ExtractionLock&) = delete;
    ExtractionLock& operator=(const ExtractionLock&) = delete;
    bool Held() const { return held_; }

private:
    bool held_ = false;
};

// ---------------------------------------------------------------------------------------------

// i / n * 100 in double precision, truncated: not i * 100 / n, which differs at a few points
// (29 / 100 * 100.0 is 28.999999999999996). The x87 unit would keep 80-bit intermediates and
// give 29, so this one computation runs on SSE2, whose doubles are IEEE 754 doubles.
__attribute__((target("sse2,fpmath=sse"))) int32_t ProgressValue(uint32_t i, uint32_t n) {
    if (n == 0) return 0;
    return static_cast<int32_t>(static_cast<double>(i) / static_cast<double>(n) * 100.0);
}

struct Run {
    Run(int window, int control, Outcome& outcome) : window(window), control(control), outcome(outcome) {}
    int window;
    int control;
    Outcome& outcome;
    Archive archive;
    uint32_t n = 0;
    bool stopped = false;  // a handler gave back false
    std::vector<uint8_t> block = std::vector<uint8_t>(kBlockSize);
};

// False when a handler asks to stop.
bool RaiseProgress(int window, int control, int32_t value) {
    runtime::EventResult r = runtime::RaiseEvent(window, control, kProgressEvent, {value});
    return !(r.present && r.value == 0);
}

int32_t Fail(Run& run, int32_t result, Failure failure, const Path& path) {
    run.outcome = {result, failure, path};
    return result;
}

// At least 32 bytes beginning with a local header signature, and bytes 24..27 (the upper half of
// the first entry's size and its name length) read as a signed number of at least 1.
bool PassesArchiveTest(const char* path) {
    runtime::ScopedHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    uint8_t head[32];
    DWORD got = 0;
    if (!ReadFile(file.Get(), head, sizeof head, &got, nullptr) || got < sizeof head) return false;
    if (head[0] != 0x50 || head[1] != 0x4B || head[2] != 0x03 || head[3] != 0x04) return false;
    int32_t quirk = static_cast<int32_t>(head[24] | head[25] << 8 | head[26] << 16 |
                                         uint32_t(head[27]) << 24);
    return quirk >= 1;
}

bool IsSupportedMethod(uLong method) { return method == 0 || method == Z_DEFLATED; }

// The entries whose central record and local header can be read, from the first on, up to the
// first that cannot.
uint32_t CountEntries(unzFile archive) {
    uint32_t n = 0;
    for (int err = unzGoToFirstFile(archive); err == UNZ_OK; err = unzGoToNextFile(archive)) {
        // minizip refuses the local header of a method it cannot inflate. Such an entry is
        // counted all the same, so that it fails when its turn comes instead of quietly ending
        // the extraction as if the archive stopped there.
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (IsSupportedMethod(info.compression_method)) {
            if (unzOpenCurrentFile(archive) != UNZ_OK) break;  // reads and checks the local header
            (void)unzCloseCurrentFile(archive);  // nothing was read: no CRC-32 to check
        }
        n++;
    }
    return n;
}

bool ReadEntryInfo(unzFile archive, unz_file_info64& info, std::string& name) {
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    name.assign(info.size_filename, '\0');
    if (name.empty()) return true;
    return unzGetCurrentFileInfo64(archive, &info, &name[0], static_cast<uLong>(name.size()),
                                   nullptr, 0, nullptr, 0) == UNZ_OK;
}

std::vector<uint8_t> LocalExtraField(unzFile archive) {
    int size = unzGetLocalExtrafield(archive, nullptr, 0);
    if (size <= 0) return {};
    std::vector<uint8_t> extra(size);
    int got = unzGetLocalExtrafield(archive, extra.data(), static_cast<unsigned>(size));
    if (got != size) return {};  // runs past the end of the archive: take it as absent
    return extra;
}

// Writes one file entry to path; Failure::None when the file is complete with its times.
Failure WriteEntryFile(Run& run, const unz_file_info64& info, const Path& path) {
    unzFile archive = run.archive.Get();

    // Only stored and deflated data, unencrypted, can be taken out as it is; anything else
    // would land on disk as unreadable bytes.
    bool encrypted = info.flag & 1;
    if (encrypted || !IsSupportedMethod(info.compression_method)) return Failure::EntryData;
    EntryData data(archive);
    if (!data.Open()) return Failure::EntryData;
    std::vector<uint8_t> extra = LocalExtraField(archive);

    // A relative path gets the folders on its way; an absolute one relies on the directory
    // entries placed before its files, and so does a relative one that climbs out of the
    // current folder (a destination typed as "../x": entry names with ".." never get here).
    // A failure here shows when the file is created.
    Path folder = FolderPartOf(path);
    if (IsRelative(path) && folder.find("../") == Path::npos && folder.find("..\\") == Path::npos)
        (void)CreateFolderLevels(folder);

    runtime::ScopedHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                CreationAttributes(info.external_fa), nullptr));
    if (!file.Valid()) return Failure::EntryFile;

    uint64_t written = 0;
    for (;;) {
        int got = unzReadCurrentFile(archive, run.block.data(), kBlockSize);
        if (got < 0) return Failure::EntryData;
        if (got == 0) break;
        DWORD put = 0;
        if (!WriteFile(file.Get(), run.block.data(), static_cast<DWORD>(got), &put, nullptr) ||
            put != static_cast<DWORD>(got))
            return Failure::EntryFile;
        written += put;
    }
    // Data that ends early, or whose CRC-32 does not match, is damaged: the file is not the
    // one the archive holds.
    if (written != info.uncompressed_size) return Failure::EntryData;
    if (!data.CloseChecked()) return Failure::EntryData;

    if (GetFileType(file.Get()) == FILE_TYPE_DISK) {
        EntryTimes t = FileTimesOf(info.dosDate, extra.data(), extra.size());
        (void)SetFileTime(file.Get(), t.hasCreation ? &t.creation : nullptr,
                          t.hasAccess ? &t.access : nullptr, t.hasWrite ? &t.write : nullptr);
    }
    if (!file.Close()) return Failure::EntryFile;
    return Failure::None;
}

// Everything between the start and the final event: the tests of the archive and destination,
// the count, then the entries in order. On a failure the outcome holds it and the result is
// returned.
int32_t ExtractEntries(Run& run, const char* archivePath, const Path& destination) {
    if (!PathExists(archivePath)) return Fail(run, -1, Failure::MissingArchive, archivePath);

    Path failedLevel;
    Path destinationFolder = destination.empty() ? "\\" : destination;
    if (!PathExists(destinationFolder) && !CreateFolderLevels(destinationFolder, &failedLevel))
        return Fail(run, 0, Failure::DestinationFolder, failedLevel);

    if (!PassesArchiveTest(archivePath)) return Fail(run, 0, Failure::DamagedArchive, archivePath);
    if (!run.archive.Open(archivePath)) return Fail(run, 0, Failure::DamagedArchive, archivePath);

    unzFile archive = run.archive.Get();
    run.n = CountEntries(archive);

    unz_file_info64 info;
    std::string name;
    for (uint32_t i = 0; i < run.n; i++) {
        int moved = i == 0 ? unzGoToFirstFile(archive) : unzGoToNextFile(archive);
        if (moved != UNZ_OK || !ReadEntryInfo(archive, info, name))
            return Fail(run, 0, Failure::DamagedArchive, archivePath);  // it changed since the count

        Path path = OutputPathOf(destination, name);
        run.outcome.lastPath = path;
        if (LeadsOutside(name)) return Fail(run, 0, Failure::UnsafeName, path);

        if (IsDirectoryEntry(info.external_fa)) {
            if (!PathExists(path) && !CreateFolderLevels(path))
                return Fail(run, 0, Failure::EntryFolder, path);
        } else {
            // Normal first, so a read-only, hidden or system file in the way can be replaced;
            // when there is no file yet this fails, which is fine.
            (void)SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            Failure failure = WriteEntryFile(run, info, path);
            if (failure != Failure::None) return Fail(run, 0, failure, path);
            (void)SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        }

        if (!RaiseProgress(run.window, run.control, ProgressValue(i, run.n))) {
            run.stopped = true;
            return 1;
        }
    }
    // Entries past one whose record or local header cannot be read are never reached. The
    // extraction still counts as run to its end, but the outcome says the archive is damaged,
    // so the product's missing files are not passed off as a complete installation.
    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK || run.n < global.number_entry)
        run.outcome = {1, Failure::DamagedArchive, archivePath};
    return 1;
}

}  // namespace

int32_t ZipExtract(int window, int control, const char* archivePath, const char* destination) {
    if (!archivePath || !destination) return -1;
    Outcome outcome;
    ShownOutcome shown;
    int32_t result;
    uint32_t n;
    {
        ExtractionLock lock;
        if (!lock.Held()) return -1;
        shown.Show(outcome);
        Run run{window, control, outcome};
        result = ExtractEntries(run, archivePath, destination);
        if (run.stopped) return 1;  // the handler asked for it: no final event
        n = run.n;
    }
    // The archive is closed and the next extraction free before the final event: its handler
    // may keep this thread a long while (the install page pauses, or waits on its error box).
    (void)RaiseProgress(window, control, ProgressValue(n, n));  // nothing is left to stop
    return result;
}

Outcome CurrentOutcome() { return t_running ? *t_running : Outcome(); }

}  // namespace zip

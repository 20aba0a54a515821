// The install button's handler on the real installer window: where the archive goes, what the
// file holds afterwards, and that page 1 opens whatever became of the write.
//
// Every click runs in a child process, the test program itself started on one disabled test:
// the handler acts once per process, the temp folder comes from the environment, and a failed
// temp folder sends the file to the root of the program's own drive. The child records the file
// names that CreateFileA is asked to open and reads the four properties back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "installer_test_support.h"
#include "payload.h"

namespace {

using namespace installer;
using qvtest::ScratchFolder;
using runtime::Text;

const char kChildTest[] = "PlacementChild.DISABLED_ClickInstall";

const uint8_t* ArchiveBytes() {
    const runtime::ByteSet* volatile set = &PayloadArchive;  // beyond the compiler's view of its size
    return set->Bytes();
}

bool HoldsTheArchive(const std::string& bytes) {
    return bytes.size() == PayloadArchive.length && std::memcmp(bytes.data(), ArchiveBytes(), bytes.size()) == 0;
}

// ---------------------------------------------------------------------------------------------
// Child side.

std::vector<Text> gArchiveOpens;
decltype(&CreateFileA) gRealCreateFileA = nullptr;

HANDLE WINAPI RecordingCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                   DWORD disposition, DWORD flags, HANDLE templ) {
    size_t n = name ? std::strlen(name) : 0;
    if (n >= 10 && std::strcmp(name + n - 10, "Velkor.zip") == 0) gArchiveOpens.push_back(name);
    return gRealCreateFileA(name, access, share, sa, disposition, flags, templ);
}

// Points this program's import of kernel32's CreateFileA at the recorder.
bool RecordArchiveOpens() {
    auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleA(nullptr));
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; imp++) {
        if (lstrcmpiA(reinterpret_cast<char*>(base + imp->Name), "kernel32.dll") != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(byName->Name), "CreateFileA") != 0) continue;
            DWORD old;
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old);
            gRealCreateFileA = reinterpret_cast<decltype(&CreateFileA)>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<uintptr_t>(&RecordingCreateFileA);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
            return true;
        }
    }
    return false;
}

// Run only as a child: QV_PLACEMENT_CLICKS clicks, then the report to QV_PLACEMENT_REPORT.
TEST(PlacementChild, DISABLED_ClickInstall) {
    const char* report = std::getenv("QV_PLACEMENT_REPORT");
    const char* clicks = std::getenv("QV_PLACEMENT_CLICKS");
    ASSERT_TRUE(report && clicks) << "started without its environment";
    ASSERT_TRUE(RecordArchiveOpens());
    qvtest::LoadInstallerWindow();

    for (int i = std::atoi(clicks); i > 0; i--) OnInstallClicked();

    // Where the file system put the last name (the current folder is the program's own now).
    Text name = gArchiveOpens.empty() ? Text() : gArchiveOpens.back();
    char full[MAX_PATH] = {};
    if (!name.empty()) GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);

    std::ofstream out(report, std::ios::binary);
    out << gArchiveOpens.size() << "\n" << name << "\n" << full << "\n" << qvtest::ReadInt(滑块条EX1, 8) << "\n"
        << qvtest::ReadInt(外形框EX1, 10) << "\n" << qvtest::ReadInt(标签EX5, 15) << "\n"
        << qvtest::ReadInt(按钮_安装, 12) << "\n";
}

// ---------------------------------------------------------------------------------------------
// Parent side.

struct ClickResult {
    bool finished = false;
    size_t opens = 0;  // CreateFileA calls for a file named Velkor.zip
    Text name;         // the last of their names
    Text fullName;     // that name as the file system resolves it in the child
    int slider = -1, page1 = -1, welcome = -1, button = -1;
};

Text ThisProgram() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return Text(path, n);
}

// Runs `program` (a copy of this test program) on the child test, with TMP and TEMP set to
// `temp`, and reads its report back.
ClickResult RunInstallClicks(const Text& program, const Text& temp, int clicks) {
    ScratchFolder scratch("placement_report");
    const Text report = scratch / "report.txt";
    SetEnvironmentVariableA("QV_PLACEMENT_REPORT", report.c_str());
    SetEnvironmentVariableA("QV_PLACEMENT_CLICKS", std::to_string(clicks).c_str());
    char oldTmp[MAX_PATH] = {}, oldTemp[MAX_PATH] = {};
    GetEnvironmentVariableA("TMP", oldTmp, sizeof oldTmp);
    GetEnvironmentVariableA("TEMP", oldTemp, sizeof oldTemp);
    SetEnvironmentVariableA("TMP", temp.c_str());
    SetEnvironmentVariableA("TEMP", temp.c_str());

    Text commandLine = "\"" + program + "\" --gtest_also_run_disabled_tests --gtest_filter=" + kChildTest;
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &si, &pi);

    SetEnvironmentVariableA("TMP", oldTmp);
    SetEnvironmentVariableA("TEMP", oldTemp);
    SetEnvironmentVariableA("QV_PLACEMENT_REPORT", nullptr);
    SetEnvironmentVariableA("QV_PLACEMENT_CLICKS", nullptr);

    ClickResult result;
    if (!started) return result;
    // A message box would keep the child waiting: a child that does not end has failed.
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    std::istringstream in(qvtest::ReadFile(report));
    std::string opens;
    if (std::getline(in, opens) && std::getline(in, result.name) && std::getline(in, result.fullName) &&
        in >> result.slider >> result.page1 >> result.welcome >> result.button) {
        result.finished = true;
        result.opens = std::stoul(opens);
    }
    return result;
}

void ExpectPage1Open(const ClickResult& r) {
    ASSERT_TRUE(r.finished) << "the child did not report";
    EXPECT_EQ(r.slider, 333);
    EXPECT_EQ(r.page1, 1);
    EXPECT_EQ(r.welcome, 0);
    EXPECT_EQ(r.button, 0);
}

TEST(Placement, WritesTheArchiveOverAnOlderLongerFileAndOpensPage1) {
    ScratchFolder temp("placement_temp");
    const Text file = temp / "Velkor.zip";
    qvtest::WriteFile(file, std::string(PayloadArchive.length + 4096, 'x'));

    ClickResult r = RunInstallClicks(ThisProgram(), temp.Path() + "\\", 1);

    ExpectPage1Open(r);
    EXPECT_EQ(r.opens, 1u);
    EXPECT_EQ(r.name, temp.Path() + "\\/Velkor.zip") << "the temp folder's \"\\\" directly followed by \"/\"";
    EXPECT_EQ(r.fullName, file);
    std::string bytes = qvtest::ReadFile(file);
    EXPECT_EQ(bytes.size(), PayloadArchive.length) << "no tail of the older file";
    EXPECT_TRUE(HoldsTheArchive(bytes));
}

TEST(Placement, AClickBurstWritesTheFileOnceAndEndsTheSame) {
    ScratchFolder temp("placement_burst");
    ClickResult r = RunInstallClicks(ThisProgram(), temp.Path() + "\\", 4);

    ExpectPage1Open(r);
    EXPECT_EQ(r.opens, 1u);
    EXPECT_TRUE(HoldsTheArchive(qvtest::ReadFile(temp / "Velkor.zip")));
}

// Something in the way of the file: nothing is written, an earlier file stays as it was, no
// message is shown (the child would not end), and page 1 opens all the same.
struct Obstacle {
    const char* what;
    std::function<void(const Text& file)> place;
    bool readOnlyFile;
};

bool ReadOnlyFilesAreWritableHere(const Text& folder) {
    const Text probe = folder + "\\probe";
    qvtest::WriteFile(probe, "x", FILE_ATTRIBUTE_READONLY);
    HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    bool writable = h != INVALID_HANDLE_VALUE;
    if (writable) CloseHandle(h);
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(probe.c_str());
    return writable;
}

TEST(Placement, AFileThatCannotBeOpenedStaysAndPage1StillOpens) {
    HANDLE held = INVALID_HANDLE_VALUE;
    const std::vector<Obstacle> obstacles = {
        {"a read-only file", [](const Text& f) { qvtest::WriteFile(f, "older", FILE_ATTRIBUTE_READONLY); }, true},
        {"a file another process holds open without sharing",
         [&](const Text& f) {
             qvtest::WriteFile(f, "older");
             held = CreateFileA(f.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         },
         false},
        {"a folder of that name", [](const Text& f) { CreateDirectoryA(f.c_str(), nullptr); }, false},
    };
    for (const Obstacle& obstacle : obstacles) {
        SCOPED_TRACE(obstacle.what);
        ScratchFolder temp("placement_obstacle");
        if (obstacle.readOnlyFile && ReadOnlyFilesAreWritableHere(temp.Path())) {
            // Wine keeps the read-only attribute in the Unix mode bits, which root does not obey.
            std::printf("  skipped: %s (read-only files are writable for this user)\n", obstacle.what);
            continue;
        }
        const Text file = temp / "Velkor.zip";
        obstacle.place(file);
        DWORD attributesBefore = GetFileAttributesA(file.c_str());

        ClickResult r = RunInstallClicks(ThisProgram(), temp.Path() + "\\", 1);
        if (held != INVALID_HANDLE_VALUE) {
            CloseHandle(held);
            held = INVALID_HANDLE_VALUE;
        }

        ExpectPage1Open(r);
        EXPECT_EQ(r.opens, 1u) << "the handler tries once";
        EXPECT_EQ(GetFileAttributesA(file.c_str()), attributesBefore);
        if (!(attributesBefore & FILE_ATTRIBUTE_DIRECTORY)) {
            EXPECT_TRUE(qvtest::ReadFile(file) == "older");
        }
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

bool RunningUnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// A temp folder longer than the 260-byte buffer counts as none: the name is "/Velkor.zip". To
// Windows that is the root of the current drive, the installer's own drive; the child runs
// from drive D:. Wine takes a name that begins with "/" as a Unix path instead, so there the file
// lands in the Unix root, drive Z:.
TEST(Placement, WithoutAUsableTempFolderTheNameIsTheRootOfTheCurrentDrive) {
    if (GetFileAttributesA("D:\\") == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no drive D:";
    const Text folder = "D:\\qv_placement_" + std::to_string(GetCurrentProcessId());
    const Text expected = RunningUnderWine() ? "Z:\\Velkor.zip" : "D:\\Velkor.zip";
    qvtest::RemoveTree(folder);
    qvtest::MakeFolders(folder);
    const Text program = folder + "\\placement_test.exe";
    ASSERT_TRUE(CopyFileA(ThisProgram().c_str(), program.c_str(), FALSE));
    DeleteFileA(expected.c_str());

    ClickResult r = RunInstallClicks(program, "C:\\" + Text(300, 'q') + "\\", 1);

    ExpectPage1Open(r);
    EXPECT_EQ(r.opens, 1u);
    EXPECT_EQ(r.name, "/Velkor.zip");
    EXPECT_EQ(r.fullName, expected);
    std::string bytes = qvtest::ReadFile(expected);
    if (!bytes.empty() || !RunningUnderWine()) {  // Wine: only where this user may write "/"
        EXPECT_TRUE(HoldsTheArchive(bytes));
    }
    DeleteFileA(expected.c_str());
    qvtest::RemoveTree(folder);
}

}  // namespace

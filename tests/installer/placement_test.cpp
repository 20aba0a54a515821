// The install button's handler on the real installer window: where the archive goes, what the
// file holds afterwards, and that page 1 opens whatever became of the write.
//
// Every click runs in a child process, the test program itself started on one disabled test:
// the handler acts once per process, the temp folder comes from the environment, and a failed
// temp folder sends the file to the root of the program's own drive. The child records the file
// names that CreateFileA is asked to open and reads the four properties back. A file at the root
// of a drive is written to a stand-in in the test's own folder instead, so no test writes there.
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
Text gRootStandIn;  // where a file at the root of a drive is written instead
decltype(&CreateFileA) gRealCreateFileA = nullptr;

// "X:\Velkor.zip": the name leads to the root of a drive.
bool LeadsToADriveRoot(LPCSTR name) {
    char full[MAX_PATH] = {};
    DWORD n = GetFullPathNameA(name, sizeof full, full, nullptr);
    return n == 13 && full[1] == ':' && full[2] == '\\';
}

HANDLE WINAPI RecordingCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                   DWORD disposition, DWORD flags, HANDLE templ) {
    size_t n = name ? std::strlen(name) : 0;
    if (n >= 10 && std::strcmp(name + n - 10, "Velkor.zip") == 0) {
        gArchiveOpens.push_back(name);
        if (!gRootStandIn.empty() && LeadsToADriveRoot(name)) name = gRootStandIn.c_str();
    }
    return gRealCreateFileA(name, access, share, sa, disposition, flags, templ);
}

// Points this program's import of kernel32's CreateFileA at the recorder.
bool RecordArchiveOpens() {
    gRealCreateFileA = reinterpret_cast<decltype(&CreateFileA)>(
        qvtest::PatchImport("kernel32.dll", "CreateFileA", reinterpret_cast<void*>(&RecordingCreateFileA)));
    return gRealCreateFileA != nullptr;
}

// Run only as a child: QV_PLACEMENT_CLICKS clicks, then the report to QV_PLACEMENT_REPORT.
TEST(PlacementChild, DISABLED_ClickInstall) {
    const char* report = std::getenv("QV_PLACEMENT_REPORT");
    const char* clicks = std::getenv("QV_PLACEMENT_CLICKS");
    ASSERT_TRUE(report && clicks) << "started without its environment";
    if (const char* standIn = std::getenv("QV_PLACEMENT_ROOT_STANDIN")) gRootStandIn = standIn;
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
// `temp`, and reads its report back. `rootStandIn` receives what the child writes at the root of
// a drive; without it nothing is redirected.
ClickResult RunInstallClicks(const Text& program, const Text& temp, int clicks, const Text& rootStandIn = Text()) {
    ScratchFolder scratch("placement_report");
    const Text report = scratch / "report.txt";
    SetEnvironmentVariableA("QV_PLACEMENT_REPORT", report.c_str());
    SetEnvironmentVariableA("QV_PLACEMENT_CLICKS", std::to_string(clicks).c_str());
    SetEnvironmentVariableA("QV_PLACEMENT_ROOT_STANDIN", rootStandIn.empty() ? nullptr : rootStandIn.c_str());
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
    SetEnvironmentVariableA("QV_PLACEMENT_ROOT_STANDIN", nullptr);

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
    // Puts the obstacle in the way of `file`; may hold a handle open until the click is over.
    std::function<void(const Text& file, HANDLE& held)> place;
    DWORD attribute;  // a file attribute the obstacle relies on the system to enforce, or 0
};

void PrintTo(const Obstacle& o, std::ostream* os) { *os << o.what; }

// Why this system would let the installer's open (CREATE_ALWAYS, normal attributes) of an
// existing file with `attribute` succeed, or "" when it refuses it. Wine derives read-only from
// the Unix write permission, which root always has, and keeps hidden and system in extended
// attributes that not every file system holds.
std::string WhyTheAttributeDoesNotRefuse(const Text& folder, DWORD attribute) {
    const Text probe = folder + "\\probe";
    qvtest::WriteFile(probe, "x", attribute);
    const bool kept = (GetFileAttributesA(probe.c_str()) & attribute) != 0;
    HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool refused = h == INVALID_HANDLE_VALUE;
    if (!refused) CloseHandle(h);
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(probe.c_str());
    if (!kept) return "the attribute does not stay on a file here (Wine as root, or a file system without extended attributes)";
    if (!refused) return "this user may overwrite such a file";
    return "";
}

const std::vector<Obstacle>& Obstacles() {
    static const std::vector<Obstacle> obstacles = {
        {"a file another process holds open without sharing",
         [](const Text& f, HANDLE& held) {
             qvtest::WriteFile(f, "older");
             held = CreateFileA(f.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         },
         0},
        {"a folder of that name", [](const Text& f, HANDLE&) { CreateDirectoryA(f.c_str(), nullptr); }, 0},
        {"a read-only file", [](const Text& f, HANDLE&) { qvtest::WriteFile(f, "older", FILE_ATTRIBUTE_READONLY); },
         FILE_ATTRIBUTE_READONLY},
        {"a hidden file", [](const Text& f, HANDLE&) { qvtest::WriteFile(f, "older", FILE_ATTRIBUTE_HIDDEN); },
         FILE_ATTRIBUTE_HIDDEN},
        {"a system file", [](const Text& f, HANDLE&) { qvtest::WriteFile(f, "older", FILE_ATTRIBUTE_SYSTEM); },
         FILE_ATTRIBUTE_SYSTEM},
    };
    return obstacles;
}

class PlacementObstacle : public ::testing::TestWithParam<Obstacle> {};

TEST_P(PlacementObstacle, TheFileStaysAsItWasAndPage1StillOpens) {
    const Obstacle& obstacle = GetParam();
    ScratchFolder temp("placement_obstacle");
    if (obstacle.attribute) {
        const std::string why = WhyTheAttributeDoesNotRefuse(temp.Path(), obstacle.attribute);
        if (!why.empty()) GTEST_SKIP() << obstacle.what << " is no obstacle here: " << why;
    }
    const Text file = temp / "Velkor.zip";
    HANDLE held = INVALID_HANDLE_VALUE;
    obstacle.place(file, held);
    const DWORD attributesBefore = GetFileAttributesA(file.c_str());
    ASSERT_NE(attributesBefore, INVALID_FILE_ATTRIBUTES);

    ClickResult r = RunInstallClicks(ThisProgram(), temp.Path() + "\\", 1);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

    ExpectPage1Open(r);
    EXPECT_EQ(r.opens, 1u) << "the handler tries once";
    EXPECT_EQ(GetFileAttributesA(file.c_str()), attributesBefore);
    if (attributesBefore & FILE_ATTRIBUTE_DIRECTORY) {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((file + "\\*").c_str(), &data);
        size_t entries = 0;
        if (find != INVALID_HANDLE_VALUE) {
            do entries++;
            while (FindNextFileA(find, &data));
            FindClose(find);
        }
        EXPECT_EQ(entries, 2u) << "the folder holds only . and ..";
    } else {
        EXPECT_EQ(qvtest::ReadFile(file), "older");
    }
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlacementObstacle, ::testing::ValuesIn(Obstacles()),
                         [](const ::testing::TestParamInfo<Obstacle>& info) {
                             return qvtest::RowName(Obstacles(), info.index);
                         });

// A temp folder that does not exist: nothing is created, and page 1 opens all the same.
TEST(Placement, AMissingTempFolderCreatesNothingAndPage1StillOpens) {
    ScratchFolder temp("placement_missing");
    const Text missing = temp / "missing";
    ClickResult r = RunInstallClicks(ThisProgram(), missing + "\\", 1);
    ExpectPage1Open(r);
    EXPECT_EQ(r.opens, 1u);
    EXPECT_FALSE(qvtest::Exists(missing));
}

bool RunningUnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// A temp folder longer than the 260-byte buffer counts as none: the name is "/Velkor.zip". To
// Windows that is the root of the current drive, the installer's own drive; the child runs
// from drive D:. Wine takes a name that begins with "/" as a Unix path instead, so there the name
// leads to the Unix root, drive Z:. The child writes that file into the test's own folder.
TEST(Placement, WithoutAUsableTempFolderTheNameIsTheRootOfTheCurrentDrive) {
    if (GetFileAttributesA("D:\\") == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no drive D:";
    ScratchFolder work("placement_root", "D:\\");
    const Text expected = RunningUnderWine() ? "Z:\\Velkor.zip" : "D:\\Velkor.zip";
    const Text program = work / "placement_test.exe";
    const Text standIn = work / "root-Velkor.zip";
    ASSERT_TRUE(CopyFileA(ThisProgram().c_str(), program.c_str(), FALSE));
    WIN32_FILE_ATTRIBUTE_DATA rootBefore = {}, rootAfter = {};
    const bool rootFileBefore = GetFileAttributesExA(expected.c_str(), GetFileExInfoStandard, &rootBefore);

    ClickResult r = RunInstallClicks(program, "C:\\" + Text(300, 'q') + "\\", 1, standIn);

    ExpectPage1Open(r);
    EXPECT_EQ(r.opens, 1u);
    EXPECT_EQ(r.name, "/Velkor.zip");
    EXPECT_EQ(r.fullName, expected);
    EXPECT_TRUE(HoldsTheArchive(qvtest::ReadFile(standIn))) << "the archive as written at the root";
    const bool rootFileAfter = GetFileAttributesExA(expected.c_str(), GetFileExInfoStandard, &rootAfter);
    EXPECT_EQ(rootFileAfter, rootFileBefore) << expected << " was touched";
    if (rootFileBefore && rootFileAfter) {
        EXPECT_EQ(CompareFileTime(&rootBefore.ftLastWriteTime, &rootAfter.ftLastWriteTime), 0) << expected << " was touched";
    }
}

}  // namespace

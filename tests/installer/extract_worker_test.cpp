// The extraction worker on the real installer window: which archive it opens, which folder it
// extracts to, and through which control its progress comes back. The progress event is bound
// to a recorder instead of the install page.
#include "install_steps.h"
#include "installer_test_support.h"

namespace {

using namespace installer;
using qvtest::ProgressRecorder;
using qvtest::ScratchFolder;
using qvtest::Write;
using runtime::Text;

const std::vector<qvtest::ZipEntry> kProduct = {
    {"Quorvane/", ""},
    {"Quorvane/Brannoch.exe", "MZ stand-in"},
    {"Quorvane/Data/", ""},
    {"Quorvane/Data/data.pak", "data"},
    {"Quorvane/readme.txt", "read me"},
};

class ExtractWorker : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qvtest::UsePrivateTempFolder();
        qvtest::LoadInstallerWindow(ProgressRecorder::Template());
    }
    void SetUp() override {
        ProgressRecorder::Clear();
        ProgressRecorder::onEvent = nullptr;
        qvtest::WriteFile(archive_, qvtest::MakeStoredZip(kProduct));
    }
    void TearDown() override {
        ProgressRecorder::onEvent = nullptr;
        DeleteFileA(archive_.c_str());
    }
    static void ExpectProductIn(const Text& folder) {
        EXPECT_EQ(qvtest::ReadFile(folder + "\\Quorvane\\Brannoch.exe"), "MZ stand-in");
        EXPECT_EQ(qvtest::ReadFile(folder + "\\Quorvane\\Data\\data.pak"), "data");
        EXPECT_EQ(qvtest::ReadFile(folder + "\\Quorvane\\readme.txt"), "read me");
    }

    // Where the install button left it: the temp folder, "Velkor.zip".
    const Text archive_ = runtime::GetSpecialFolder(11) + "Velkor.zip";
    ScratchFolder scratch_{"worker"};
};

TEST_F(ExtractWorker, ExtractsTheTemporaryArchiveIntoThePathBoxFolder) {
    const Text destination = scratch_ / "Program Files";
    Write(编辑框EX1, 8, destination);

    EXPECT_EQ(ExtractThreadEntry(nullptr), 0u);

    ExpectProductIn(destination);
    // Five entries: the component's values, then the final 100, all through ZIP压缩1's event.
    EXPECT_EQ(ProgressRecorder::Values(), (std::vector<int32_t>{0, 20, 40, 60, 80, 100}));
}

TEST_F(ExtractWorker, ReadsThePathBoxOnceAtTheStart) {
    const Text first = scratch_ / "first", second = scratch_ / "second";
    Write(编辑框EX1, 8, first);
    ProgressRecorder::onEvent = [&](int32_t) { Write(编辑框EX1, 8, second); };

    ExtractPayload();

    ExpectProductIn(first);
    EXPECT_FALSE(qvtest::Exists(second));
}

TEST_F(ExtractWorker, RunsOnTheThreadThatStartThreadStarts) {
    const Text destination = scratch_ / "threaded";
    Write(编辑框EX1, 8, destination);

    ASSERT_TRUE(runtime::StartThread(ExtractThreadEntry));
    ASSERT_TRUE(qvtest::WaitFor([] {
        std::vector<int32_t> values = ProgressRecorder::Values();
        return !values.empty() && values.back() == 100;
    }, 10000));

    ExpectProductIn(destination);
    for (const qvtest::ProgressRecord& r : ProgressRecorder::Records())
        EXPECT_NE(r.thread, GetCurrentThreadId());
}

// An empty box is the root of the current drive, which start-up makes the installer's own.
TEST_F(ExtractWorker, AnEmptyPathBoxExtractsToTheRootOfTheCurrentDrive) {
    qvtest::WriteFile(archive_, qvtest::MakeStoredZip({{"QvWorkerTest/", ""}, {"QvWorkerTest/a.txt", "a"}}));
    qvtest::CrossProcessLock lock(qvtest::kDriveRootLock);
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    qvtest::RemoveTree("D:\\QvWorkerTest");
    ASSERT_TRUE(SetCurrentDirectoryA("D:\\"));
    Write(编辑框EX1, 8, Text());

    ExtractPayload();

    SetCurrentDirectoryA(saved);
    EXPECT_EQ(qvtest::ReadFile("D:\\QvWorkerTest\\a.txt"), "a");
    qvtest::RemoveTree("D:\\QvWorkerTest");
}

TEST_F(ExtractWorker, AMissingTemporaryArchiveGivesOneEventOfZeroAndCreatesNothing) {
    DeleteFileA(archive_.c_str());
    const Text destination = scratch_ / "never";
    Write(编辑框EX1, 8, destination);

    ExtractPayload();

    EXPECT_EQ(ProgressRecorder::Values(), (std::vector<int32_t>{0}));
    EXPECT_FALSE(qvtest::Exists(destination));
}

}  // namespace

// The directory page's two handlers on the real installer window. The progress event is bound
// to a recorder, so a test counts the extractions that Next starts.
//
// Next sets a flag for the rest of the process (one extraction per run), so the test that
// clicks Next comes last; CTest runs every test in a process of its own anyway.
#include "install_steps.h"
#include "installer_test_support.h"

namespace {

using namespace installer;
using qvtest::ProgressRecorder;
using qvtest::ReadInt;
using qvtest::ReadText;
using qvtest::ScratchFolder;
using qvtest::Write;
using runtime::Text;

class DirectoryPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qvtest::UsePrivateTempFolder();
        qvtest::LoadInstallerWindow(ProgressRecorder::Template());
    }
    void SetUp() override {
        ProgressRecorder::Clear();
        Write(滑块条EX2, 8, 1);
        Write(外形框EX1, 10, 1);
        Write(外形框EX2, 10, 0);
        Write(编辑框EX1, 8, Text("D:\\Program Files"));
    }
};

bool HasStatic(const qvtest::DialogWatcher& watcher, const Text& text) {
    for (const Text& s : watcher.Statics())
        if (s == text) return true;
    return false;
}

TEST_F(DirectoryPage, BrowseCancelledEmptiesThePathBox) {
    qvtest::DialogWatcher watcher(IDCANCEL, 500);
    OnBrowseClicked();
    ASSERT_TRUE(watcher.Seen()) << "no folder dialog";
    EXPECT_TRUE(HasStatic(watcher, "安装目录")) << "the prompt is not shown";
    EXPECT_EQ(ReadText(编辑框EX1), "");
}

// Nothing is preselected, so OK takes the tree's root: the desktop, a file-system folder.
TEST_F(DirectoryPage, BrowseConfirmedPutsTheChosenFolderIntoThePathBox) {
    qvtest::DialogWatcher watcher(IDOK, 500);
    OnBrowseClicked();
    ASSERT_TRUE(watcher.Seen()) << "no folder dialog";
    Text desktop = runtime::GetSpecialFolder(3);
    ASSERT_FALSE(desktop.empty());
    desktop.pop_back();  // the dialog gives a folder without its trailing "\"
    EXPECT_EQ(ReadText(编辑框EX1), desktop);
}

TEST_F(DirectoryPage, NextSwitchesToPage2AndStartsExactlyOneExtraction) {
    ScratchFolder scratch("directory");
    const Text destination = scratch / "install here";
    qvtest::WriteFile(runtime::GetSpecialFolder(11) + "Velkor.zip",
                      qvtest::MakeStoredZip({{"Quorvane/", ""}, {"Quorvane/Brannoch.exe", "MZ"}}));
    Write(编辑框EX1, 8, destination);

    OnDirectoryNextClicked();
    EXPECT_EQ(ReadInt(滑块条EX2, 8), 666);
    EXPECT_EQ(ReadInt(外形框EX1, 10), 0);
    EXPECT_EQ(ReadInt(外形框EX2, 10), 1);

    // Clicks that reach page 1 before the repaint: a second Next and a browse do nothing.
    Write(滑块条EX2, 8, 1);
    Write(外形框EX1, 10, 1);
    OnDirectoryNextClicked();
    EXPECT_EQ(ReadInt(滑块条EX2, 8), 1);
    EXPECT_EQ(ReadInt(外形框EX1, 10), 1);
    {
        qvtest::DialogWatcher watcher(IDCANCEL);
        OnBrowseClicked();
        Sleep(300);
        EXPECT_FALSE(watcher.Seen()) << "browse opened its dialog after Next";
    }
    EXPECT_EQ(ReadText(编辑框EX1), destination);

    auto finals = [] {
        int n = 0;
        for (int32_t v : ProgressRecorder::Values()) n += v == 100;
        return n;
    };
    ASSERT_TRUE(qvtest::WaitFor([&] { return finals() >= 1; }, 10000)) << "the extraction never ended";
    qvtest::WaitFor([] { return false; }, 500);  // room for a second extraction to show itself
    EXPECT_EQ(finals(), 1);
    EXPECT_EQ(ProgressRecorder::Values(), (std::vector<int32_t>{0, 50, 100}));
    EXPECT_NE(ProgressRecorder::Records().front().thread, GetCurrentThreadId()) << "not on a worker";
    EXPECT_EQ(qvtest::ReadFile(destination + "\\Quorvane\\Brannoch.exe"), "MZ");
}

}  // namespace

// The whole road, driven only by clicks and keys like a user: welcome, "安装Draskel", page 1
// (once through the folder dialog, then a typed folder), "下一步", page 2, page 3, the check
// boxes, "完成"; then everything the road leaves behind is checked.
#include "installer_fixture.h"

namespace e2e {
namespace {

class FullRoad : public InstallerTest {};

TEST_F(FullRoad, FromWelcomeToFinish) {
    ASSERT_TRUE(Launch());
    SaveShot(welcome_, "road-welcome");

    // Welcome -> page 1.
    Click(kInstall);
    Image page1;
    ASSERT_TRUE(WaitChanged(welcome_, kSlider, 15000, &page1));
    page1_ = page1 = Shot();

    // Once through the folder dialog: the chosen folder replaces the default.
    std::string picked = Scratch() + "\\picked";
    ASSERT_TRUE(MakeDirs(picked));
    Click(kBrowse);
    HWND dialog = WaitForFolderDialog();
    ASSERT_TRUE(dialog) << "the folder dialog did not open";
    std::string note;
    ASSERT_TRUE(PickScratchFolder(dialog, &note)) << note;
    Image browsed;
    ASSERT_TRUE(WaitChanged(page1, kPathBox, 10000, &browsed)) << "the path box did not change";

    // Then a typed folder, with a space and double-byte characters in it.
    const std::string dest = Scratch() + "\\安装 目录";
    TypePath(Wide(dest));
    Image typed = Shot();
    EXPECT_GT(typed.CountDifferentIn(browsed, kPathBox.Rect(), 8), 0);
    SaveShot(typed, "road-page1");

    // Next -> page 2, recorded until page 3. Mid-way the worker is held after 60, where the log
    // shows the top folder's five files and Data\Background's one.
    Recording rec = NextAndRecord(dest, {Between(60, 100)});
    ASSERT_FALSE(rec.Of(Screen::Page2).empty()) << "page 2 did not open";
    ASSERT_TRUE(rec.ReachedPage3()) << "page 3 did not open";
    auto held = rec.Held();
    ASSERT_EQ(held.size(), 1u);
    Image midway = held[0]->image;
    EXPECT_EQ(held[0]->screen, Screen::Page2);
    EXPECT_EQ(TextBands(midway, kLogText), 6);
    Image page3 = Shot();
    SaveShot(midway, "road-page2");
    SaveShot(page3, "road-page3");

    // Untick the forum page; untick and tick again the shortcut; leave "run" ticked.
    Click(kForumBox);
    Image unticked;
    EXPECT_TRUE(WaitChanged(page3, kForumBox, 10000, &unticked)) << "the forum box did not toggle";
    Click(kShortcutBox);
    Image once;
    EXPECT_TRUE(WaitChanged(unticked, kShortcutBox, 10000, &once)) << "the shortcut box did not toggle";
    Click(kShortcutBox);
    EXPECT_TRUE(WaitUntil([&] {
        return CaptureWindow(window_).CountDifferentIn(page3, kShortcutBox.Rect(), 8) == 0;
    }, 10000)) << "the shortcut box is not ticked again";

    Click(kFinish);
    DWORD code = 99;
    ASSERT_TRUE(WaitExit(&code, 30000));
    EXPECT_EQ(code, 0u);

    // The installed tree: folders, bytes, normal attributes, DOS times as UTC. The product has
    // been started, so the access times of its program and manifest are its own.
    for (const std::string& p : CompareTree(Archive(), dest, "Quorvane\\Brannoch.exe")) ADD_FAILURE() << p;

    // The temporary archive.
    std::string placed, payload;
    ASSERT_TRUE(ReadWholeFile(TempFolder() + "\\Velkor.zip", placed));
    ASSERT_TRUE(ReadWholeFile(UnixToWindowsPath(kPayloadZipUnix), payload));
    EXPECT_TRUE(placed == payload) << "the temporary archive differs from the payload";

    // The desktop shortcut.
    const std::string target = dest + "\\Quorvane\\Brannoch.exe";
    Shortcut link = ReadShortcut(ShortcutPath());
    ASSERT_TRUE(link.loaded) << ShortcutPath();
    EXPECT_EQ(link.target, target);
    EXPECT_EQ(link.showCommand, 5);
    EXPECT_EQ(link.arguments, "");
    EXPECT_EQ(link.workingFolder, "");
    EXPECT_EQ(link.description, "");
    EXPECT_EQ(link.iconPath, "");

    // The product runs with the path as its whole command line, in the installer's own folder.
    std::string report;
    EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(ProductReport(), report) && !report.empty(); }, 30000));
    EXPECT_EQ(report, target + "\n" + SetupFolder() + "\n");
    EXPECT_TRUE(ProcessRunning("Brannoch.exe"));
    // The unticked forum page was not opened.
    EXPECT_FALSE(ProcessRunning("winebrowser.exe"));
}

}  // namespace
}  // namespace e2e

// The folder listing and the input pump behind the install log.
#include "install_steps.h"
#include "installer_test_support.h"

namespace {

using qvtest::ScratchFolder;
using runtime::Text;
using runtime::TextArray;

// The folder shapes the table lists. Every case gets the same tree:
//   files\      a.txt  b.dat  noext  .dotfirst  sub\ (inner.txt)
//   attrs\      hidden.txt (hidden)  system.txt (system)  readonly.txt (read-only)
//   folders\    one\  two\  (only sub-folders)
//   empty\      (nothing in it)
//   誠          a folder whose GBK name ends in the byte 0x5C, beside 誠note.txt and 誠.txt
class ListingTree {
public:
    ListingTree() : root_("listing") {
        using qvtest::MakeFolders;
        using qvtest::WriteFile;
        MakeFolders(root_ / "files\\sub");
        for (const char* name : {"a.txt", "b.dat", "noext", ".dotfirst"}) WriteFile(root_ / "files\\" + name, name);
        WriteFile(root_ / "files\\sub\\inner.txt", "inner");
        MakeFolders(root_ / "attrs");
        WriteFile(root_ / "attrs\\hidden.txt", "h", FILE_ATTRIBUTE_HIDDEN);
        WriteFile(root_ / "attrs\\system.txt", "s", FILE_ATTRIBUTE_SYSTEM);
        WriteFile(root_ / "attrs\\readonly.txt", "r", FILE_ATTRIBUTE_READONLY);
        MakeFolders(root_ / "folders\\one");
        MakeFolders(root_ / "folders\\two");
        MakeFolders(root_ / "empty");
        MakeFolders(root_ / "誠");
        WriteFile(root_ / "誠\\inside.txt", "i");
        WriteFile(root_ / "誠note.txt", "n");
        WriteFile(root_ / "誠.txt", "n");
    }
    const Text& Root() const { return root_.Path(); }

private:
    ScratchFolder root_;
};

struct ListingCase {
    const char* what;
    Text folder;  // relative to the tree's root, joined with "\" (or used as is when absolute)
    Text mask;
    bool withPath;
    TextArray before;
    Text folderAfter;            // relative like `folder`
    std::vector<Text> added;     // the names the listing appends, in any order
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.what; }

const std::vector<ListingCase>& Cases() {
    static const std::vector<ListingCase> cases = {
        {"a folder without a trailing backslash gets one", "files", "*.*", false, {},
         "files\\", {"a.txt", "b.dat", "noext", ".dotfirst"}},
        {"a trailing backslash stays as it is", "files\\", "*.*", false, {},
         "files\\", {"a.txt", "b.dat", "noext", ".dotfirst"}},
        {"a trailing slash still gets a backslash", "files/", "*.*", false, {},
         "files/\\", {"a.txt", "b.dat", "noext", ".dotfirst"}},
        // The last byte of "誠" is 0x5C, so nothing is added and the pattern becomes
        // "...\誠*.*": the root's files whose names begin with 誠, not the folder's contents.
        {"a double-byte last character with trail byte 0x5C counts as a backslash", "誠", "*.*",
         false, {}, "誠", {"誠note.txt", "誠.txt"}},
        {"a folder of only sub-folders yields nothing", "folders", "*.*", false, {},
         "folders\\", {}},
        {"an empty folder yields nothing", "empty", "*.*", false, {}, "empty\\", {}},
        {"a missing folder yields nothing but still gets its backslash", "missing", "*.*", false,
         {"kept"}, "missing\\", {}},
        {"hidden, system and read-only files are listed", "attrs", "*.*", false, {},
         "attrs\\", {"hidden.txt", "system.txt", "readonly.txt"}},
        {"k elements before and m files give k + m", "files", "*.*", false, {"first", "second"},
         "files\\", {"a.txt", "b.dat", "noext", ".dotfirst"}},
        {"with the path flag each element is the folder text and the name", "files", "*.txt", true,
         {}, "files\\", {"@files\\a.txt"}},
        {"a mask with a folder part lists that folder, elements without the mask's part",
         "files", "sub\\*.*", true, {}, "files\\", {"@files\\inner.txt"}},
        {"the mask filters the names", "files", "*.dat", false, {}, "files\\", {"b.dat"}},
        {"an empty mask makes a pattern ending in a backslash: nothing", "files", "", false, {"x"},
         "files\\", {}},
    };
    return cases;
}

class ListFolderFilesTable : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListFolderFilesTable, AppendsTheFolderFilesAndReturnsTheCount) {
    const ListingCase& c = GetParam();
    ListingTree tree;
    const Text root = tree.Root() + "\\";

    Text folder = root + c.folder;
    TextArray array = c.before;
    int32_t count = installer::ListFolderFiles(folder, c.mask, array, c.withPath);

    EXPECT_EQ(folder, root + c.folderAfter);
    ASSERT_GE(array.size(), c.before.size());
    EXPECT_EQ(count, static_cast<int32_t>(array.size()));
    EXPECT_TRUE(std::equal(c.before.begin(), c.before.end(), array.begin())) << "earlier elements changed";
    std::vector<Text> expected;
    for (const Text& name : c.added)  // "@" marks a name that carries the folder text
        expected.push_back(name[0] == '@' ? root + name.substr(1) : name);
    std::vector<Text> added(array.begin() + c.before.size(), array.end());
    EXPECT_EQ(qvtest::Sorted(added), qvtest::Sorted(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ListFolderFilesTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ListingCase>& info) {
                             return qvtest::RowName(Cases(), info.index);
                         });

TEST(ListFolderFiles, TheTestCharacterReallyEndsInTheByte5C) {
    const Text name = "誠";
    ASSERT_EQ(name, "\xD5\x5C");
    wchar_t wide[4] = {0};
    ASSERT_EQ(MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, name.data(), 2, wide, 4), 1);
    EXPECT_EQ(wide[0], L'\u8AA0');
}

// An empty folder text lists the root of the current drive; start-up makes that the installer's.
TEST(ListFolderFiles, EmptyFolderListsTheRootOfTheCurrentDrive) {
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    ScratchFolder scratch("rootlisting");
    const Text marker = "qv_root_marker_" + std::to_string(GetCurrentProcessId()) + ".txt";
    const Text drive = scratch.Path().substr(0, 3);  // "C:\"
    qvtest::WriteFile(drive + marker, "m");
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.Path().c_str()));

    Text folder;
    TextArray array;
    int32_t count = installer::ListFolderFiles(folder, "qv_root_marker_*", array, false);
    SetCurrentDirectoryA(saved);
    DeleteFileA((drive + marker).c_str());

    EXPECT_EQ(folder, "\\");
    EXPECT_EQ(count, static_cast<int32_t>(array.size()));
    EXPECT_NE(std::find(array.begin(), array.end(), marker), array.end());
}

TEST(ListFolderFiles, NoDotEntriesAndNoSubFolderFilesEverAppear) {
    ListingTree tree;
    Text folder = tree.Root();
    TextArray array;
    installer::ListFolderFiles(folder, "*", array, false);
    for (const Text& name : array) {
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        EXPECT_NE(name, "files");
        EXPECT_NE(name, "inside.txt");
    }
}

// ---------------------------------------------------------------------------------------------
// PumpPendingInput: the pump runs only when mouse-button or keyboard input waits.

struct PumpWindow {
    // One pump window at a time among the test processes, so no click lands on another's.
    qvtest::CrossProcessLock lock{"qv_installer_tests_pump_window"};
    HWND hwnd = nullptr;
    static inline std::vector<UINT> seen;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_APP) seen.push_back(msg);
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    PumpWindow() {
        seen.clear();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QvPumpTestWindow";
        RegisterClassA(&wc);
        // In a corner of the screen, away from the windows of tests that run beside this one.
        hwnd = CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, "pump", WS_POPUP | WS_VISIBLE, 0, 700,
                               60, 60, nullptr, nullptr, wc.hInstance, nullptr);
        UpdateWindow(hwnd);
        Drain();
    }
    ~PumpWindow() {
        DestroyWindow(hwnd);
        Drain();
    }
    static void Drain() {
        MSG msg;
        for (int round = 0; round < 20; round++) {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            Sleep(10);
        }
    }
    // A real left click on the window, queued as hardware input for this thread.
    void Click() const {
        // The move and the press in one input, so no other cursor move comes between them.
        INPUT input[2] = {};
        input[0].type = input[1].type = INPUT_MOUSE;
        input[0].mi.dx = 30 * 65536 / GetSystemMetrics(SM_CXSCREEN) + 1;
        input[0].mi.dy = 730 * 65536 / GetSystemMetrics(SM_CYSCREEN) + 1;
        input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN;
        input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        // Tried again when the click went astray: another program may have moved the cursor.
        for (int attempt = 0; attempt < 3 && !GetInputState(); attempt++) {
            SendInput(2, input, sizeof(INPUT));
            for (int k = 0; k < 100 && !GetInputState(); k++) Sleep(10);
        }
    }
    static bool Queued(UINT msg) {
        MSG m;
        return PeekMessageA(&m, nullptr, msg, msg, PM_NOREMOVE) != 0;
    }
};

TEST(PumpPendingInput, WithoutInputTakesNoMessage) {
    PumpWindow window;
    ASSERT_FALSE(GetInputState());
    PostMessageA(window.hwnd, WM_APP, 0, 0);

    installer::PumpPendingInput();

    EXPECT_TRUE(PumpWindow::Queued(WM_APP)) << "a message was taken without input waiting";
    EXPECT_TRUE(PumpWindow::seen.empty());
}

TEST(PumpPendingInput, WithInputWaitingDispatchesUntilTheQueueIsEmpty) {
    PumpWindow window;
    window.Click();
    ASSERT_TRUE(GetInputState()) << "the click did not reach this thread's queue";
    PostMessageA(window.hwnd, WM_APP, 0, 0);

    installer::PumpPendingInput();

    EXPECT_NE(std::find(PumpWindow::seen.begin(), PumpWindow::seen.end(), WM_LBUTTONDOWN), PumpWindow::seen.end());
    EXPECT_NE(std::find(PumpWindow::seen.begin(), PumpWindow::seen.end(), WM_APP), PumpWindow::seen.end());
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) << "message " << m.message << " left";
}

TEST(PumpPendingInput, StopsAtAWaitingQuitAndLeavesItInTheQueue) {
    PumpWindow window;
    window.Click();
    ASSERT_TRUE(GetInputState());
    PostMessageA(window.hwnd, WM_APP, 0, 0);
    PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 7, 0);

    installer::PumpPendingInput();

    EXPECT_NE(std::find(PumpWindow::seen.begin(), PumpWindow::seen.end(), WM_APP), PumpWindow::seen.end())
        << "the message before the quit was not dispatched";
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
}

}  // namespace

namespace {

// The listing pumps after each file it appends, and only then.
TEST(ListFolderFiles, HandlesWaitingInputAfterAFileButNotForAnEmptyListing) {
    ListingTree tree;
    PumpWindow window;
    window.Click();
    ASSERT_TRUE(GetInputState());

    Text empty = tree.Root() + "\\empty";
    TextArray array;
    installer::ListFolderFiles(empty, "*.*", array, false);
    EXPECT_TRUE(PumpWindow::seen.empty()) << "input handled without a file listed";
    EXPECT_TRUE(GetInputState());

    Text files = tree.Root() + "\\files";
    installer::ListFolderFiles(files, "a.txt", array, false);
    EXPECT_NE(std::find(PumpWindow::seen.begin(), PumpWindow::seen.end(), WM_LBUTTONDOWN), PumpWindow::seen.end());
}

}  // namespace

// The error box text, event dispatch and property routing, in the test process itself: the
// run time is initialised once here with a window that lives only in memory.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "runtime.h"

namespace {

using runtime::Text;

// ---------------------------------------------------------------------------------------------
struct ErrorTextCase {
    // Zero leaves the code piece out of the text, and an empty message leaves the message piece
    // out, so the four rows below cover each combination.
    int32_t code;
    Text message;
    Text expected;
};

// Google Test prints a failing parameter through this; it prints the message's byte count rather
// than its text.
void PrintTo(const ErrorTextCase& c, std::ostream* os) { *os << "code " << c.code << ", message of " << c.message.size() << " bytes"; }

class RuntimeErrorText : public testing::TestWithParam<ErrorTextCase> {};

TEST_P(RuntimeErrorText, PiecesInOrder) {
    EXPECT_EQ(runtime::BuildRuntimeErrorText(GetParam().code, GetParam().message), GetParam().expected);
}

// Worked example: code -3 with message "坏" gives the header, a blank line, the code line with its
// sign, another blank line, then the message line, each ending in CRLF.
INSTANTIATE_TEST_SUITE_P(
    Runtime, RuntimeErrorText,
    testing::Values(
        ErrorTextCase{0, "", "运行时出错!\r\n\r\n"},
        ErrorTextCase{0, "载入启动窗口失败", "运行时出错!\r\n\r\n错误信息：载入启动窗口失败\r\n"},
        ErrorTextCase{12, "", "运行时出错!\r\n\r\n错误代码：12\r\n\r\n"},
        ErrorTextCase{-3, "坏", "运行时出错!\r\n\r\n错误代码：-3\r\n\r\n错误信息：坏\r\n"}),
    [](const testing::TestParamInfo<ErrorTextCase>& info) {
        // Each of the four rows gets a distinct name from its two flags; two rows with the same
        // flags would clash.
        return std::string(info.param.code ? "Code" : "NoCode") + (info.param.message.empty() ? "NoMessage" : "Message");
    });

// ---------------------------------------------------------------------------------------------
// A window in memory: properties in a map, no HWND.
class MemoryWindow : public runtime::HostedWindow {
public:
    HWND Handle() const override { return nullptr; }
    void Show() override { shown = true; }
    // Controls above 3 are refused, so the run time sees a failing write for them.
    bool WriteProperty(int control, int property, const runtime::PropertyValue& value) override {
        if (control > 3) return false;
        values[{control, property}] = value;
        return true;
    }
    // A pair never written reports failure and leaves out as it was.
    bool ReadProperty(int control, int property, runtime::PropertyValue& out) override {
        auto it = values.find({control, property});
        if (it == values.end()) return false;
        out = it->second;
        return true;
    }
    bool shown = false;
    // Keyed by (control, property); a later write to the same pair replaces the earlier value.
    std::map<std::pair<int, int>, runtime::PropertyValue> values;
};

// kGoneWindow is loaded and then reported destroyed during suite setup.
constexpr int kWindow = 7;
constexpr int kGoneWindow = 8;

struct Call {
    int handler = 0;
    std::vector<int32_t> args;
    DWORD thread = 0;
};
// Holds only the latest handler call; it is reset before each test and each table row, so a
// handler of 0 means nothing ran.
Call g_last;

// Gives back an empty EventResult, so a raise bound to VoidHandler reports no result present.
runtime::EventResult Record(int handler, const int32_t* args, int argc) {
    g_last.handler = handler;
    g_last.args.assign(args, args + argc);
    g_last.thread = GetCurrentThreadId();
    return {};
}
runtime::EventResult VoidHandler(const int32_t* args, int argc) { return Record(1, args, argc); }
runtime::EventResult ResultHandler(const int32_t* args, int argc) {
    Record(2, args, argc);
    return {true, 42};
}
bool g_createdBeforeShow = false;
MemoryWindow* g_window = nullptr;
// True only when the window already exists but has not yet been shown, which proves the created
// event came first.
void OnCreated() { g_createdBeforeShow = g_window && !g_window->shown; }
bool Veto(int32_t percent) { return percent < 50; }

// Rows are control, event and handler; the kWindowSelf row binds the window's own created event,
// and the count 4 in kTemplate must match this array.
const runtime::EventBinding kBindings[] = {
    {runtime::kWindowSelf, 0, runtime::HandlerThunk<OnCreated>},
    {1, 0, VoidHandler},
    {2, 0, ResultHandler},
    {2, 5, runtime::HandlerThunk<Veto>},
};
// Keeps the created window in g_window so tests can look into its map.
runtime::HostedWindow* CreateMemoryWindow(const runtime::WindowTemplate&) {
    return g_window = new MemoryWindow;
}
runtime::HostedWindow* CreateOther(const runtime::WindowTemplate&) { return new MemoryWindow; }
const runtime::WindowTemplate kTemplate = {kWindow, nullptr, CreateMemoryWindow, kBindings, 4};
const runtime::EventBinding kOtherBindings[] = {{1, 0, VoidHandler}};
const runtime::WindowTemplate kOtherTemplate = {kGoneWindow, nullptr, CreateOther, kOtherBindings, 1};

class Loaded : public testing::Test {
protected:
    // The static local makes the run-time setup happen once in the process, however often this is
    // called.
    static void SetUpTestSuite() {
        static bool once = [] {
            const runtime::WindowTemplate* const templates[] = {&kTemplate, &kOtherTemplate};
            runtime::InitializeRuntime(templates, 2);
            runtime::LoadStartWindow(kTemplate);
            runtime::LoadStartWindow(kOtherTemplate);
            runtime::NotifyWindowDestroyed(kGoneWindow);  // its HWND is gone: the end is near
            return true;
        }();
        (void)once;
    }
    // Without this reset a call from an earlier test could satisfy the handler checks.
    void SetUp() override { g_last = Call(); }
};

TEST_F(Loaded, CreatedEventRanBeforeFirstShow) {
    EXPECT_TRUE(g_createdBeforeShow);
    EXPECT_TRUE(g_window->shown);
}

struct RaiseCase {
    const char* name;
    int window, control, event;
    std::vector<int32_t> args;
    int handler;  // 0: nothing may run
    runtime::EventResult result;
};

TEST_F(Loaded, DispatchTable) {
    const std::vector<RaiseCase> cases = {
        {"bound, no result", kWindow, 1, 0, {}, 1, {}},
        {"bound, result", kWindow, 2, 0, {3, -4}, 2, {true, 42}},
        {"unbound event number", kWindow, 1, 1, {}, 0, {}},
        {"unbound control", kWindow, 3, 0, {}, 0, {}},
        {"window not loaded", 99, 1, 0, {}, 0, {}},
        // A worker's event after the window's HWND is gone still reaches its handler, whose
        // property writes are then dropped.
        {"window destroyed: bindings stay", kGoneWindow, 1, 0, {}, 1, {}},
    };
    for (const RaiseCase& c : cases) {
        g_last = Call();
        std::initializer_list<int32_t> none = {};
        // Rows with arguments must hold at least two, since only the first two are passed.
        runtime::EventResult r = c.args.empty()
                                     ? runtime::RaiseEvent(c.window, c.control, c.event, none)
                                     : runtime::RaiseEvent(c.window, c.control, c.event, {c.args[0], c.args[1]});
        EXPECT_EQ(g_last.handler, c.handler) << c.name;
        if (c.handler) {
            EXPECT_EQ(g_last.args, c.args) << c.name;
        }
        EXPECT_EQ(r.present, c.result.present) << c.name;
        EXPECT_EQ(r.value, c.result.value) << c.name;
    }
}

TEST_F(Loaded, ThunkPassesArgumentAndHandsBackBool) {
    // Veto(10) is true and comes back as value 1; Veto(90) comes back as 0 but is still marked
    // present.
    EXPECT_EQ(runtime::RaiseEvent(kWindow, 2, 5, {10}).value, 1);
    EXPECT_EQ(runtime::RaiseEvent(kWindow, 2, 5, {90}).value, 0);
    EXPECT_TRUE(runtime::RaiseEvent(kWindow, 2, 5, {90}).present);
}

TEST_F(Loaded, HandlerRunsOnTheRaisingThread) {
    DWORD worker = 0;
    std::thread t([&] {
        worker = GetCurrentThreadId();
        runtime::RaiseEvent(kWindow, 1, 0, {});
    });
    t.join();
    EXPECT_EQ(g_last.thread, worker);
    // The handler was not passed over to the UI thread.
    EXPECT_NE(g_last.thread, runtime::UiThreadId());
}

TEST_F(Loaded, PropertiesReachTheWindow) {
    runtime::WriteControlProperty(kWindow, 1, 8, 333);
    runtime::WriteControlProperty(kWindow, 2, 8, Text("D:\\Program Files"));
    // Laid out as a byte set: a 32-bit 1, a 32-bit length of 3, then the bytes, which the check
    // below expects to read as "abc".
    const uint32_t byteSet[] = {1, 3, 0x00636261};
    runtime::WriteControlProperty(kWindow, 3, 11, *reinterpret_cast<const runtime::ByteSet*>(byteSet));
    EXPECT_EQ(runtime::ReadControlPropertyInt(kWindow, 1, 8), 333);
    EXPECT_EQ(runtime::ReadControlPropertyText(kWindow, 2, 8), "D:\\Program Files");
    // Read straight from the window's map, since the run time offers no byte-set read here.
    const runtime::PropertyValue& bytes = g_window->values[{3, 11}];
    EXPECT_EQ(bytes.kind, runtime::PropertyValue::Bytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.bytes), bytes.size), "abc");
}

TEST_F(Loaded, DestroyedWindowDropsAccessQuietly) {
    // The bindings stay after destruction, but every property access on this window is dropped.
    runtime::WriteControlProperty(kGoneWindow, 1, 8, 5);  // no box, no effect
    runtime::WriteControlProperty(kGoneWindow, 9, 8, 5);  // not even for a missing control
    EXPECT_EQ(runtime::ReadControlPropertyInt(kGoneWindow, 1, 8), 0);
    EXPECT_EQ(runtime::ReadControlPropertyText(kGoneWindow, 1, 8), "");
    EXPECT_EQ(runtime::FindLoadedWindow(kGoneWindow), nullptr);
    EXPECT_EQ(runtime::WindowForAccess(kGoneWindow), nullptr);
    // A destroyed window does not disturb the lookup of one still loaded.
    EXPECT_EQ(runtime::FindLoadedWindow(kWindow), g_window);
}

}  // namespace

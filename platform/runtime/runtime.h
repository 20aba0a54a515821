// The application run time: the frame every program of ours stands on.
// Texts are code page 936 byte strings (std::string); a null text is the empty string.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace runtime {

using Text = std::string;
using TextArray = std::vector<Text>;

// A block of constant bytes as the build lays it out: a 32-bit 1, a 32-bit length, the bytes.
struct ByteSet {
    uint32_t one;
    uint32_t length;
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

// ---------------------------------------------------------------------------------------------
// Events. A handler gets the event's 32-bit arguments and may hand back a result.
struct EventResult {
    bool present = false;
    int32_t value = 0;
};
using EventHandler = EventResult (*)(const int32_t* args, int argc);

struct EventBinding {
    int control;  // kWindowSelf for the window's own events
    int event;
    EventHandler handler;
};

// Turns a plain handler (void(), void(int32_t), bool(int32_t), ...) into an EventHandler.
template <auto Fn>
EventResult HandlerThunk(const int32_t* args, int argc) {
    using F = decltype(Fn);
    if constexpr (std::is_invocable_v<F>) {
        (void)args; (void)argc;
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) { Fn(); return {}; }
        else return {true, static_cast<int32_t>(Fn())};
    } else {
        int32_t a0 = argc > 0 ? args[0] : 0;
        if constexpr (std::is_void_v<std::invoke_result_t<F, int32_t>>) { Fn(a0); return {}; }
        else return {true, static_cast<int32_t>(Fn(a0))};
    }
}

// Raises an event on the calling thread: the bound handler runs at once, the raiser waits.
// Unbound: nothing happens and the result is empty. No queue, no lock, no thread switch.
EventResult RaiseEvent(int window, int control, int event, std::initializer_list<int32_t> args = {});

// ---------------------------------------------------------------------------------------------
// Windows hosted by the run time. The skinned-control kit implements HostedWindow; the run time
// owns each loaded window from loading to process end and routes property access to it.
constexpr int kWindowSelf = 0;  // control id of the window itself; controls count from 1

struct PropertyValue {
    enum Kind { Int, String, Bytes } kind = Int;
    int32_t i = 0;
    Text text;
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
};

class HostedWindow {
public:
    virtual ~HostedWindow() = default;
    virtual HWND Handle() const = 0;
    virtual void Show() = 0;
    // False: no such control or property (the run time reports it as a run-time error).
    virtual bool WriteProperty(int control, int property, const PropertyValue& value) = 0;
    virtual bool ReadProperty(int control, int property, PropertyValue& out) = 0;
};

struct WindowTemplate {
    int id;                          // the window id used for property access and events
    const void* definition;          // the kit's own description of the window and its controls
    HostedWindow* (*create)(const WindowTemplate&);  // builds the window hidden; null on failure
    const EventBinding* bindings;
    size_t bindingCount;
};

// ---------------------------------------------------------------------------------------------
// Start-up and end.
using ProgramEntryFn = int32_t (*)();

// Restricts the DLL search of every later load to the system folder, so that a DLL planted
// next to the executable (a downloads folder) is never loaded. WinMain's first call, before
// anything can load a library.
void RestrictDllSearch();

// The application object: records the program's folder, calls the entry, then the exit
// processing (clean-up, ExitProcess with the quit code). Called from WinMain; never returns.
[[noreturn]] void RunApplication(ProgramEntryFn entry);

// A support facility: started at initialisation, told of the end during clean-up.
struct Facility {
    void (*start)();
    void (*end)();
};
void RegisterFacility(const Facility& facility);  // before InitializeRuntime

void InitializeRuntime(const WindowTemplate* const* templates, size_t templateCount);
void RegisterEndRoutine(void (*routine)());
void LoadStartWindow(const WindowTemplate& start);  // run-time error "载入启动窗口失败" on failure
void RunMessageLoop();
[[noreturn]] void EndProgram(int32_t exitCode);
[[noreturn]] void ReportRuntimeError(int32_t code, const Text& message);

// The box text: "运行时出错!" CR LF CR LF, ["错误代码：" code CR LF CR LF], ["错误信息：" message CR LF].
Text BuildRuntimeErrorText(int32_t code, const Text& message);

const Text& ProgramFolder();  // the installer's folder with a trailing "\"
DWORD UiThreadId();
bool CleanupBegun();

// Windows of the run time: the kit tells when one has been finally destroyed.
HostedWindow* FindLoadedWindow(int window);  // null when not loaded, destroyed, or ending
void NotifyWindowDestroyed(int window);

// The window a property access goes to. Not loaded: a run-time error (does not return).
// Destroyed or ending: null, and the caller drops the access quietly (a read gives 0 / "").
HostedWindow* WindowForAccess(int window);

// ---------------------------------------------------------------------------------------------
// Control properties, addressed by window id, control id (kWindowSelf for the window) and
// property number. Access to a window that is not loaded is a run-time error, except once the
// end has begun: then writes are dropped and reads give 0 / "".
void WriteControlProperty(int window, int control, int property, int32_t value);
void WriteControlProperty(int window, int control, int property, const Text& value);
void WriteControlProperty(int window, int control, int property, const ByteSet& value);
int32_t ReadControlPropertyInt(int window, int control, int property);
Text ReadControlPropertyText(int window, int control, int property);

// ---------------------------------------------------------------------------------------------
// System services.
Text GetSpecialFolder(int id);  // 11 temp (GetTempPathA), 3 desktop (CSIDL_DESKTOPDIRECTORY); "\" appended; "" on failure
bool WriteBytesToFile(const Text& fileName, const ByteSet& bytes);
bool StartThread(LPTHREAD_START_ROUTINE routine, void* parameter = nullptr, HANDLE* handle = nullptr);

struct FindState {  // the search of one listing; FindFile opens, advances and empties it
    HANDLE handle = INVALID_HANDLE_VALUE;
};
Text FindFile(const Text& pattern, FindState& state);  // "" pattern: next; "" result: done (closed)
void CloseFind(FindState& state);

void ProcessEvents();                 // pump the calling thread's messages, leaving WM_QUIT queued
void DelayWithEvents(uint32_t milliseconds);  // busy wait that pumps; never sleeps
BOOL CallGetInputState();             // the declared user32 function, bound at first use

Text BrowseForFolder(const Text& prompt, bool includeFiles = false);
bool CreateShortcut(const Text& linkName, const Text& target, const Text& description = Text(),
                    const Text& arguments = Text(), const Text& workingFolder = Text());
void OpenUrl(const Text& address);
// applicationName, when given, is the program CreateProcessA starts: no search over the
// space-separated prefixes of an unquoted command line.
bool RunProgram(const Text& commandLine, bool wait = false, int showMode = SW_SHOWNORMAL,
                const Text& applicationName = Text());

// ---------------------------------------------------------------------------------------------
// Characters and conversions.
//
// The code page of every text: the program's own texts, the window definition's and the
// archive's names are GBK bytes whatever the system's code page is, so walking them by
// characters and converting them to UTF-16 go by this page, never by the system's. On a 936
// system, which the program requires, it is also the page the ...A functions read them by, so
// a converted file name names the same file.
constexpr UINT kTextCodePage = 936;

// Walking a text by characters of the text code page (a GBK trail byte can be "\"): a lead
// byte and the byte after it are one character; a lead byte at the end is one on its own.
// Neither steps past the end. Inline, for code that stands without the rest of the run time.
inline bool IsLeadByte(char c) {
    return IsDBCSLeadByteEx(kTextCodePage, static_cast<BYTE>(c)) != FALSE;
}

// The offset after the character at text[at]; at the end, the end.
inline size_t NextChar(const Text& text, size_t at) {
    if (at >= text.size()) return text.size();
    return at + (IsLeadByte(text[at]) && at + 1 < text.size() ? 2 : 1);
}

// The character after the one at p; at the terminator, p itself.
inline const char* NextChar(const char* p) {
    if (!*p) return p;
    return p + (IsLeadByte(*p) && p[1] ? 2 : 1);
}

// Text code page <-> UTF-16 at the boundary (GDI+, COM, the clipboard).
std::wstring Widen(const Text& text);
Text Narrow(const std::wstring& text);

}  // namespace runtime

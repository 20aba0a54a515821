// Start-up and the close button. Every way the program ends goes through the run time.
#include "startup.h"

#include "window/window_def.h"

namespace installer {

int32_t ProgramEntry() {
    const runtime::WindowTemplate* const templates[] = {&kStartWindowTemplate};
    runtime::InitializeRuntime(templates, 1);
    InitGlobals();
    runtime::RegisterEndRoutine(CleanupGlobals);
    StartSubroutine();
    // Created event (the background picture) first, then the window is shown.
    runtime::LoadStartWindow(kStartWindowTemplate);
    runtime::RunMessageLoop();
    return 0;
}

// The program's hooks into the run time's start-up and end. The installer keeps no globals and
// has nothing to start, so they are empty; the end routine is registered all the same, so the
// run time's order (and its "at most once, never after an error") holds for it.
void InitGlobals() {}
void CleanupGlobals() {}
void StartSubroutine() { StartSubroutineBody(); }
void StartSubroutineBody() {}

// "X": ends at once with 0, on every page, also while the worker extracts; asks nothing.
void OnCloseClicked() { runtime::EndProgram(0); }

}  // namespace installer

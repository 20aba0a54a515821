// The installer's frame: the program entry the run time calls once, and its start-up hooks.
#pragma once

#include <cstdint>

namespace installer {

int32_t ProgramEntry();   // start-up, the message loop; 0 when the loop has ended
void InitGlobals();       // the installer has no global variables
void CleanupGlobals();    // the end routine; nothing to clean up
void StartSubroutine();
void StartSubroutineBody();

}  // namespace installer

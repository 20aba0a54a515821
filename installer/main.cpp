// Process start: the DLL search is locked to the system folder before anything else can load
// a library, then the application object takes over.
#include <windows.h>

#include "skin.h"
#include "startup.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    runtime::RestrictDllSearch();
    runtime::RegisterFacility(skin::Facility());
    runtime::RunApplication(installer::ProgramEntry);
}

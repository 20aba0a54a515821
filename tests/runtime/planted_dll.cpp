// A DLL planted next to the probe, as a download folder might hold one: the DLL search that
// the program restricts at start must never find it.
#include <windows.h>

extern "C" __declspec(dllexport) int QvPlanted() { return 1; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

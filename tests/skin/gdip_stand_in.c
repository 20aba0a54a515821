/* Three GDI+ functions as the test program's own exports: to GetProcAddress the program looks
   like a gdiplus.dll that has these and lacks every other. Never called. */
__declspec(dllexport) int GdiplusStartup(void) { return 0; }
__declspec(dllexport) int GdiplusShutdown(void) { return 0; }
__declspec(dllexport) int GdipCreateBitmapFromScan0(void) { return 0; }

// Measures, under one Wine session, how long a program takes from CreateProcess to its first
// shown layered window, and how much CPU it uses while it idles afterwards.
//   startup_driver.exe runs bare.exe installer.exe    start-up, alternating, runs times each
//   startup_driver.exe idle seconds installer.exe     CPU over that many seconds of idling
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_timing.h"

namespace {

using bench::Median;
using bench::Now;

struct Find {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK Visit(HWND hwnd, LPARAM lp) {
    auto* f = reinterpret_cast<Find*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == f->pid && IsWindowVisible(hwnd) && (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED)) {
        f->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

struct Started {
    PROCESS_INFORMATION pi{};
    HWND window = nullptr;
    double ms = -1;
    char why[160] = "";  // when no window showed: what happened instead
};

// Starts the program and waits for its first shown layered window (the first composed frame).
Started Start(const char* program) {
    Started s;
    STARTUPINFOA si = {sizeof(si)};
    char line[MAX_PATH];
    snprintf(line, sizeof line, "\"%s\"", program);
    double t0 = Now();
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &s.pi)) {
        snprintf(s.why, sizeof s.why, "%s did not start (error %lu)", program, GetLastError());
        return s;
    }
    Find f{s.pi.dwProcessId, nullptr};
    while (Now() - t0 < 60000) {
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&f));
        if (f.found) {
            s.ms = Now() - t0;
            s.window = f.found;
            return s;
        }
        DWORD code = STILL_ACTIVE;
        if (GetExitCodeProcess(s.pi.hProcess, &code) && code != STILL_ACTIVE) {
            snprintf(s.why, sizeof s.why, "%s ended with exit code %lu after %.0f ms, before it showed a window",
                     program, code, Now() - t0);
            return s;
        }
        Sleep(1);
    }
    snprintf(s.why, sizeof s.why, "%s showed no window within 60 s", program);
    return s;
}

void Stop(Started& s) {
    TerminateProcess(s.pi.hProcess, 0);
    WaitForSingleObject(s.pi.hProcess, 5000);
    CloseHandle(s.pi.hThread);
    CloseHandle(s.pi.hProcess);
}

double CpuMs(HANDLE process) {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    auto ms = [](FILETIME t) { return (double(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 10000.0; };
    return ms(kernel) + ms(user);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && !strcmp(argv[1], "runs")) {
        int runs = atoi(argv[2]);
        std::vector<double> bare, installer;
        // Warm both once: the first start of any program pays for Wine's caches.
        for (const char* p : {argv[3], argv[4]}) { Started s = Start(p); Stop(s); }
        for (int i = 0; i < runs; ++i) {
            Started b = Start(argv[3]);
            Stop(b);
            Started q = Start(argv[4]);
            Stop(q);
            if (b.ms < 0 || q.ms < 0) { printf("run %d: %s\n", i + 1, b.ms < 0 ? b.why : q.why); return 1; }
            bare.push_back(b.ms);
            installer.push_back(q.ms);
            printf("run %d: bare %.1f ms, installer %.1f ms\n", i + 1, b.ms, q.ms);
        }
        double mb = Median(bare), mi = Median(installer);
        printf("figure: start-up ratio %.2f (first composed frame, installer %.1f ms vs bare layered window %.1f ms,"
               " median of %d; target <= 1.50)\n", mi / mb, mi, mb, runs);
        return 0;
    }
    if (argc == 4 && !strcmp(argv[1], "idle")) {
        int seconds = atoi(argv[2]);
        Started s = Start(argv[3]);
        if (s.ms < 0) { printf("%s\n", s.why); return 1; }
        Sleep(1000);  // let start-up work settle
        double before = CpuMs(s.pi.hProcess);
        Sleep(DWORD(seconds) * 1000);
        double used = CpuMs(s.pi.hProcess) - before;
        // The start-up's own CPU time shows that the process's times are being read at all.
        printf("CPU time of the start-up (first second): %.1f ms\n", before);
        printf("figure: idle CPU %.1f ms over %d s (welcome screen; target < 20 ms per 10 s)\n", used, seconds);
        Stop(s);
        return 0;
    }
    fprintf(stderr, "usage: startup_driver runs N bare.exe installer.exe | idle SECONDS installer.exe\n");
    return 2;
}

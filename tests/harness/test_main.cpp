// main() of every test program. Besides running the tests it makes two kinds of memory fault
// fail the program, where they would otherwise pass unseen or hang it:
// - A fault in any thread (an access violation, say) ends the program at once with the
//   exception's code, before any handler of the system's own can swallow it. Wine runs the
//   destructors of a thread's thread_local objects inside its thread-exit callbacks, where a
//   fault otherwise leaves the program hanging until CTest's timeout.
// - When the tests are over every heap of the process is validated: under Wine's heap checking
//   (wine-run --checked) that finds a block whose tail was written past its end, or a freed
//   block written after its free, and the program fails. The heap lines Wine prints for a bad
//   free are caught by wine-run itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

bool IsFault(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
    case 0xC0000374:  // STATUS_HEAP_CORRUPTION
    case 0xC0000409:  // STATUS_STACK_BUFFER_OVERRUN
        return true;
    default:
        return false;
    }
}

// First in line for every exception of every thread. Nothing here allocates or takes a lock:
// the heap may be what is broken, and the thread may hold the loader's lock.
LONG CALLBACK EndOnFault(EXCEPTION_POINTERS* e) {
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    if (!IsFault(code)) return EXCEPTION_CONTINUE_SEARCH;
    char text[160];
    int n = snprintf(text, sizeof text, "\ntest program: FAILED: exception %08lX at %p in thread %lu; ended at once\n",
                     static_cast<unsigned long>(code), e->ExceptionRecord->ExceptionAddress,
                     static_cast<unsigned long>(GetCurrentThreadId()));
    DWORD written = 0;
    if (n > 0) WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(n), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_CONTINUE_SEARCH;  // not reached
}

class HeapsStayWhole : public testing::Environment {
public:
    void TearDown() override {
        HANDLE heaps[256];
        DWORD count = GetProcessHeaps(256, heaps);
        ASSERT_GT(count, 0u);
        ASSERT_LE(count, 256u);
        for (DWORD i = 0; i < count; i++)
            EXPECT_TRUE(HeapValidate(heaps[i], 0, nullptr))
                << "heap " << heaps[i] << " is damaged: a block written past its end or after its free";
    }
};

}  // namespace

int main(int argc, char** argv) {
    AddVectoredExceptionHandler(1, EndOnFault);
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new HeapsStayWhole);
    return RUN_ALL_TESTS();
}

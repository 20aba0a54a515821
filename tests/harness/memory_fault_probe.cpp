// Test programs with a memory fault each, on the same main() and run the same way as every test
// program (wine-run --checked). They are not in the suite: check-memory-faults runs each one
// and expects it to fail, at once, for its fault; and the fault-free one to pass.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Opaque to the compiler, so that it keeps every faulty access as written.
template <typename T>
T Opaque(T value) {
    asm volatile("" : "+r"(value));
    return value;
}

char* NewBlock(size_t size) { return Opaque(static_cast<char*>(::operator new(size))); }

DWORD WINAPI ThreadBody(void* body) {
    reinterpret_cast<void (*)()>(body)();
    return 0;
}

// Runs body on a thread of its own, to that thread's end.
void OnAThreadThatEnds(void (*body)()) {
    HANDLE thread = CreateThread(nullptr, 0, ThreadBody, reinterpret_cast<void*>(body), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

TEST(Fault, NoneAtAll) {
    char* p = NewBlock(40);
    std::memset(p, 1, 40);
    ::operator delete(p);
    std::string text(200, 'x');
    EXPECT_EQ(text.size(), 200u);
}

TEST(Fault, ABlockFreedTwice) {
    char* p = NewBlock(40);
    ::operator delete(p);
    ::operator delete(Opaque(p));
}

TEST(Fault, WritesPastTheEndOfAHeldBlock) {
    char* p = NewBlock(40);
    std::memset(p, 1, Opaque<size_t>(44));
}

TEST(Fault, WritesToAFreedBlock) {
    char* p = NewBlock(40);
    ::operator delete(p);
    Opaque(p)[8] = 1;
}

TEST(Fault, AccessViolationInAnotherThread) {
    OnAThreadThatEnds([] { *Opaque(static_cast<volatile int*>(nullptr)) = 1; });
}

// What thread_local objects with destructors do here: the thread's storage is freed when the
// thread ends, and only then are its objects destroyed.
struct Kept {
    std::string text;
};
thread_local Kept t_kept;

TEST(Fault, AThreadLocalStringDestroyedAfterItsStorageIsFreed) {
    OnAThreadThatEnds([] { t_kept.text.assign(100, 'x'); });
}

// Faults when destroyed in the test that armed it. The flag is not the object's own: a
// thread_local's storage is already freed when its destructor runs. (The compiler constructs,
// and so destroys, every thread_local of a file once any one of them is used.)
bool g_armed = false;
struct FaultsWhenDestroyed {
    int unused = 0;
    ~FaultsWhenDestroyed() {
        if (Opaque(g_armed)) *Opaque(static_cast<volatile int*>(nullptr)) = 1;
    }
};
thread_local FaultsWhenDestroyed t_faulty;

TEST(Fault, AccessViolationAsAThreadEnds) {
    g_armed = true;
    OnAThreadThatEnds([] { t_faulty.unused = 1; });
}

}  // namespace

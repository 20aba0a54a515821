// Every block of the program comes from the process heap, and a block that cannot be had is a
// run-time error naming the byte count: the program never goes on with a failed allocation.
#include <cstdio>
#include <new>

#include "internal.h"

namespace runtime {
namespace {

// Blocks are asked for before start-up too (static constructors), so the heap is taken at
// once rather than at initialisation.
HANDLE g_heap = GetProcessHeap();

void* HeapBlock(size_t size) {
    if (!g_heap) g_heap = GetProcessHeap();
    return HeapAlloc(g_heap, 0, size ? size : 1);
}

[[noreturn]] void ReportAllocationFailure(size_t size) {
    char message[64];  // no heap here: it is what just failed
    snprintf(message, sizeof message, "分配 %u 字节内存失败!", static_cast<unsigned>(size));
    ReportRuntimeErrorText(0, message);
}

void* AllocateOrReport(size_t size) {
    void* p = HeapBlock(size);
    if (!p) ReportAllocationFailure(size);
    return p;
}

void FreeBlock(void* p) {
    if (p) HeapFree(GetProcessHeap(), 0, p);
}

}  // namespace

void UseProcessHeap() { g_heap = GetProcessHeap(); }
}  // namespace runtime

void* operator new(size_t size) { return runtime::AllocateOrReport(size); }
void* operator new[](size_t size) { return runtime::AllocateOrReport(size); }
// The nothrow forms keep their contract: their callers (the library's temporary buffers) ask
// for a large block on trial and take a smaller one when it is refused.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return runtime::HeapBlock(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return runtime::HeapBlock(size); }
void operator delete(void* p) noexcept { runtime::FreeBlock(p); }
void operator delete[](void* p) noexcept { runtime::FreeBlock(p); }
void operator delete(void* p, size_t) noexcept { runtime::FreeBlock(p); }
void operator delete[](void* p, size_t) noexcept { runtime::FreeBlock(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { runtime::FreeBlock(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { runtime::FreeBlock(p); }

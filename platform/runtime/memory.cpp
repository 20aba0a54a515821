// Every block of the program comes from the process heap, and a block that cannot be had is a
// run-time error naming the byte count: the program never goes on with a failed allocation.
//
// Alignment: every form of operator new gives at least __STDCPP_DEFAULT_NEW_ALIGNMENT__ (16),
// which the compiler takes for granted for a plain new, or the alignment asked for when that is
// larger. The heap itself guarantees MEMORY_ALLOCATION_ALIGNMENT only (8 on 32-bit Windows, 16 on
// 64-bit). A block that needs more is cut from a larger heap block, with the heap block's address
// stored in the pointer just before it. Each delete is handed the alignment its new was (the
// plain forms: the default), so both sides agree on the layout without asking the heap.
#include <cstdint>
#include <cstdio>
#include <new>

#include "internal.h"

namespace runtime {
namespace {

constexpr size_t kHeapAlignment = MEMORY_ALLOCATION_ALIGNMENT;
constexpr size_t kDefaultAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
static_assert(sizeof(void*) <= kHeapAlignment, "room for the heap block's address before an aligned block");

bool NeedsRealigning(size_t alignment) {
    return (alignment > kDefaultAlignment ? alignment : kDefaultAlignment) > kHeapAlignment;
}

// Null when the heap has no such block.
void* HeapBlock(size_t size, size_t alignment) {
    if (size == 0) size = 1;
    if (!NeedsRealigning(alignment)) return HeapAlloc(GetProcessHeap(), 0, size);
    if (alignment < kDefaultAlignment) alignment = kDefaultAlignment;
    if (size > SIZE_MAX - alignment) return nullptr;
    void* heapBlock = HeapAlloc(GetProcessHeap(), 0, size + alignment);
    if (!heapBlock) return nullptr;
    // The next boundary after a heap block's start lies at least kHeapAlignment bytes into it and
    // leaves at least size bytes after it.
    uintptr_t at = (reinterpret_cast<uintptr_t>(heapBlock) + alignment) & ~(uintptr_t(alignment) - 1);
    void** block = reinterpret_cast<void**>(at);
    block[-1] = heapBlock;
    return block;
}

void FreeBlock(void* p, size_t alignment) {
    if (!p) return;
    HeapFree(GetProcessHeap(), 0, NeedsRealigning(alignment) ? static_cast<void**>(p)[-1] : p);
}

[[noreturn]] void ReportAllocationFailure(size_t size) {
    char message[64];  // no heap here: it is what just failed
    snprintf(message, sizeof message, "分配 %zu 字节内存失败!", size);
    ReportRuntimeErrorText(0, message);
}

void* AllocateOrReport(size_t size, size_t alignment) {
    void* p = HeapBlock(size, alignment);
    if (!p) ReportAllocationFailure(size);
    return p;
}

}  // namespace
}  // namespace runtime

namespace {
constexpr size_t kPlain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
}  // namespace

void* operator new(size_t size) { return runtime::AllocateOrReport(size, kPlain); }
void* operator new[](size_t size) { return runtime::AllocateOrReport(size, kPlain); }
void* operator new(size_t size, std::align_val_t a) { return runtime::AllocateOrReport(size, size_t(a)); }
void* operator new[](size_t size, std::align_val_t a) { return runtime::AllocateOrReport(size, size_t(a)); }
// The nothrow forms keep their contract: their callers (the library's temporary buffers) ask
// for a large block on trial and take a smaller one when it is refused.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return runtime::HeapBlock(size, kPlain); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return runtime::HeapBlock(size, kPlain); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return runtime::HeapBlock(size, size_t(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return runtime::HeapBlock(size, size_t(a));
}

void operator delete(void* p) noexcept { runtime::FreeBlock(p, kPlain); }
void operator delete[](void* p) noexcept { runtime::FreeBlock(p, kPlain); }
void operator delete(void* p, size_t) noexcept { runtime::FreeBlock(p, kPlain); }
void operator delete[](void* p, size_t) noexcept { runtime::FreeBlock(p, kPlain); }
void operator delete(void* p, const std::nothrow_t&) noexcept { runtime::FreeBlock(p, kPlain); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { runtime::FreeBlock(p, kPlain); }
void operator delete(void* p, std::align_val_t a) noexcept { runtime::FreeBlock(p, size_t(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { runtime::FreeBlock(p, size_t(a)); }
void operator delete(void* p, size_t, std::align_val_t a) noexcept { runtime::FreeBlock(p, size_t(a)); }
void operator delete[](void* p, size_t, std::align_val_t a) noexcept { runtime::FreeBlock(p, size_t(a)); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    runtime::FreeBlock(p, size_t(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    runtime::FreeBlock(p, size_t(a));
}

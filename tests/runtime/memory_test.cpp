// The run time's operator new and delete, every form: the alignment each promises, the block
// each delete hands back to the process heap, and the nothrow forms' null. (A failure of the
// throwing forms ends the program with the error box: the lifecycle tests' "alloc-fail" rows.)
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

struct Form {
    std::string name;
    size_t alignment;  // what the form promises
    void* (*allocate)(size_t size);
    void (*release)(void* p, size_t size);  // size: what was asked for
};

constexpr size_t kDefault = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

template <size_t A>
std::vector<Form> AlignedForms() {
    const std::string a = std::to_string(A);
    return {
        {"new align " + a, A, [](size_t n) { return ::operator new(n, std::align_val_t(A)); },
         [](void* p, size_t) { ::operator delete(p, std::align_val_t(A)); }},
        {"new[] align " + a, A, [](size_t n) { return ::operator new[](n, std::align_val_t(A)); },
         [](void* p, size_t) { ::operator delete[](p, std::align_val_t(A)); }},
        {"nothrow new align " + a, A,
         [](size_t n) { return ::operator new(n, std::align_val_t(A), std::nothrow); },
         [](void* p, size_t) { ::operator delete(p, std::align_val_t(A), std::nothrow); }},
        {"nothrow new[] align " + a, A,
         [](size_t n) { return ::operator new[](n, std::align_val_t(A), std::nothrow); },
         [](void* p, size_t) { ::operator delete[](p, std::align_val_t(A), std::nothrow); }},
        {"sized delete align " + a, A, [](size_t n) { return ::operator new(n, std::align_val_t(A)); },
         [](void* p, size_t n) { ::operator delete(p, n, std::align_val_t(A)); }},
        {"sized delete[] align " + a, A, [](size_t n) { return ::operator new[](n, std::align_val_t(A)); },
         [](void* p, size_t n) { ::operator delete[](p, n, std::align_val_t(A)); }},
    };
}

std::vector<Form> AllForms() {
    std::vector<Form> forms = {
        {"new", kDefault, [](size_t n) { return ::operator new(n); }, [](void* p, size_t) { ::operator delete(p); }},
        {"new[]", kDefault, [](size_t n) { return ::operator new[](n); }, [](void* p, size_t) { ::operator delete[](p); }},
        {"nothrow new", kDefault, [](size_t n) { return ::operator new(n, std::nothrow); },
         [](void* p, size_t) { ::operator delete(p, std::nothrow); }},
        {"nothrow new[]", kDefault, [](size_t n) { return ::operator new[](n, std::nothrow); },
         [](void* p, size_t) { ::operator delete[](p, std::nothrow); }},
        {"sized delete", kDefault, [](size_t n) { return ::operator new(n); },
         [](void* p, size_t n) { ::operator delete(p, n); }},
        {"sized delete[]", kDefault, [](size_t n) { return ::operator new[](n); },
         [](void* p, size_t n) { ::operator delete[](p, n); }},
        // Asking for less than the default still gets the default.
        {"new align 4", kDefault, [](size_t n) { return ::operator new(n, std::align_val_t(4)); },
         [](void* p, size_t) { ::operator delete(p, std::align_val_t(4)); }},
    };
    for (auto more : {AlignedForms<32>(), AlignedForms<64>(), AlignedForms<4096>()})
        forms.insert(forms.end(), more.begin(), more.end());
    return forms;
}

const size_t kSizes[] = {0, 1, 3, 8, 15, 16, 17, 100, 4095, 4096, 70001};

TEST(OperatorNew, EveryFormHonoursItsAlignmentAndGivesTheWholeBlock) {
    for (const Form& form : AllForms()) {
        std::vector<void*> held;
        for (size_t size : kSizes) {
            void* p = form.allocate(size);
            ASSERT_NE(p, nullptr) << form.name << ", " << size << " bytes";
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % form.alignment, 0u) << form.name << ", " << size << " bytes";
            std::memset(p, 0xA5, size);  // every byte asked for is there to write
            held.push_back(p);
        }
        for (size_t i = 0; i < held.size(); i++) form.release(held[i], kSizes[i]);
        EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr)) << form.name;
    }
}

TEST(OperatorNew, OverAlignedTypesGetTheirAlignment) {
    struct alignas(64) Line {
        char bytes[64];
    };
    std::vector<Line*> lines;
    for (int i = 0; i < 16; i++) lines.push_back(new Line());
    for (Line* l : lines) EXPECT_EQ(reinterpret_cast<uintptr_t>(l) % 64, 0u);
    for (Line* l : lines) delete l;
    std::vector<Line> row(5);  // the standard allocator goes through the aligned form
    EXPECT_EQ(reinterpret_cast<uintptr_t>(row.data()) % 64, 0u);
}

// Under Wine's heap checking (as every test runs) a freed block is filled with 0xFEEEFEEE and
// held back from reuse for a while, and a walk of the heap still shows it busy.
bool HeldBackAfterItsFree(const PROCESS_HEAP_ENTRY& entry) {
    const auto* word = static_cast<const uint32_t*>(entry.lpData);
    for (size_t i = 0; i < entry.cbData / sizeof *word; i++)
        if (word[i] != 0xFEEEFEEE) return false;
    return entry.cbData >= sizeof *word;
}

// The blocks of the process heap in use, whose size lies in [low, high].
size_t BusyHeapBlocks(size_t low, size_t high) {
    HANDLE heap = GetProcessHeap();
    size_t count = 0;
    if (!HeapLock(heap)) return 0;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heap, &entry)) {
        if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) && entry.cbData >= low && entry.cbData <= high &&
            !HeldBackAfterItsFree(entry))
            count++;
    }
    HeapUnlock(heap);
    return count;
}

TEST(OperatorDelete, EveryFormReturnsItsBlockToTheHeap) {
    // A size nothing else in this program asks for, so the heap's own record tells the blocks
    // apart: whatever a form adds for its alignment lies within 4096 bytes above it.
    constexpr size_t kOdd = 77773;
    constexpr int kBlocks = 8;
    for (const Form& form : AllForms()) {
        ASSERT_EQ(BusyHeapBlocks(kOdd, kOdd + 4096), 0u) << form.name;
        void* held[kBlocks];
        for (void*& p : held) {
            p = form.allocate(kOdd);
            std::memset(p, 0xA5, kOdd);  // a block in use never reads as a freed one
        }
        EXPECT_EQ(BusyHeapBlocks(kOdd, kOdd + 4096), size_t(kBlocks)) << form.name << ": the heap holds them";
        for (void* p : held) form.release(p, kOdd);
        EXPECT_EQ(BusyHeapBlocks(kOdd, kOdd + 4096), 0u) << form.name << ": every block went back";
    }
}

TEST(OperatorNew, NothrowFormsGiveNullForABlockNoHeapHolds) {
    struct Row {
        const char* name;
        void* (*allocate)(size_t);
    };
    // 64 KB short of the whole address space; and the largest count, which no alignment can be
    // added to.
    const size_t sizes[] = {SIZE_MAX - 0xFFFF, SIZE_MAX};
    const Row rows[] = {
        {"nothrow new", [](size_t n) { return ::operator new(n, std::nothrow); }},
        {"nothrow new[]", [](size_t n) { return ::operator new[](n, std::nothrow); }},
        {"nothrow new align 64", [](size_t n) { return ::operator new(n, std::align_val_t(64), std::nothrow); }},
        {"nothrow new[] align 4096",
         [](size_t n) { return ::operator new[](n, std::align_val_t(4096), std::nothrow); }},
    };
    for (const Row& row : rows)
        for (size_t size : sizes) EXPECT_EQ(row.allocate(size), nullptr) << row.name << ", " << size << " bytes";
}

}  // namespace

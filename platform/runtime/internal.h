// What the run time's own files share and nobody else sees.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime.h"

namespace runtime {

// The error report for callers that must not allocate (the allocator itself).
[[noreturn]] void ReportRuntimeErrorText(int32_t code, const char* message);

// Writes the error box text into buf (always terminated); returns its length.
size_t FormatRuntimeErrorText(char* buf, size_t size, int32_t code, const char* message);

// Part of the clean-up: releases the library bound for GetInputState.
void ReleaseDeclaredLibrary();

// Calls fn for each loaded window whose HWND still exists.
void ForEachLiveWindow(void (*fn)(HostedWindow*, void*), void* context);

// The last "\" of a path, walked by characters of the text code page (GBK trail bytes can be
// 0x5C); null when there is none.
const char* LastBackslash(const char* path);

// The text with "\" appended unless its last character (not byte) is one.
Text WithTrailingBackslash(const Text& path);

}  // namespace runtime

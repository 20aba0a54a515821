// The product archive, built into the installer's constant data.
#pragma once

#include "runtime.h"

// A byte set (1, length, the ZIP archive's bytes) in .rdata, put there by payload.S.
// Used in place: never copied, changed or freed.
extern "C" const runtime::ByteSet PayloadArchive;

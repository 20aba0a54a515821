// The installer's pictures, made at build time and embedded as byte sets in constant data.
#pragma once

#include "runtime.h"

// The window's background: a 1215 x 717 baseline JPEG.
extern "C" const runtime::ByteSet BackgroundPicture;
// The product icon: a 72 x 72 PNG with alpha.
extern "C" const runtime::ByteSet ProductIcon;

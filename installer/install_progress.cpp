// Placeholder until this handler group is written.
#include "window/window_def.h"

namespace installer {
void OnExtractProgress(int32_t) {}
}  // namespace installer

// Placeholder until this handler group is written.
#include "window/window_def.h"

namespace installer {
void OnInstallClicked() {}
}  // namespace installer

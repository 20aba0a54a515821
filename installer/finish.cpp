// Page 3, the done page: the ticked finish actions, always in the order shortcut, forum page,
// product, then the end of the installer.
#include "install_steps.h"
#include "window/window_def.h"

namespace installer {

namespace {

constexpr const char* kProductPath = "\\Quorvane\\Brannoch.exe";

bool Ticked(Control box) { return runtime::ReadControlPropertyInt(kStartWindow, box, 10) != 0; }

// The installed product's path, the shortcut's target and the command line alike. Read at the
// moment of use: the box, not a copy, is the install folder.
runtime::Text ProductPath() {
    return runtime::ReadControlPropertyText(kStartWindow, 编辑框EX1, 8) + kProductPath;
}

}  // namespace

void OnFinishClicked() {
    // Each box is read just before its own action, after the previous one has returned.
    if (Ticked(选择框EX2)) {
        // No extension: CreateShortcut adds ".lnk".
        runtime::Text link = runtime::GetSpecialFolder(3) + "Quorvane";
        (void)runtime::CreateShortcut(link, ProductPath());
    }
    if (Ticked(选择框EX4)) runtime::OpenUrl(QV_FORUM_URL);
    if (Ticked(选择框EX5)) {
        runtime::Text commandLine = ProductPath();
        // The path goes in as the program to start as well: an unquoted "D:\Program Files\..."
        // alone would let Windows try "D:\Program.exe" first. The product still receives the
        // command line unchanged.
        (void)runtime::RunProgram(commandLine, false, SW_SHOWNORMAL, commandLine);
    }
    runtime::EndProgram(0);
}

}  // namespace installer

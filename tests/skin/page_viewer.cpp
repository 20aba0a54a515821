// Shows the real installer window on one of its screens, set through the same properties the
// handlers write, for screenshots: page_viewer.exe [0|1|2|3] (0 = the welcome screen).
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "runtime.h"
#include "skin.h"
#include "window/window_def.h"

namespace {

using namespace installer;
int page = 0;

void Write(int control, int property, int32_t value) {
    runtime::WriteControlProperty(kStartWindow, control, property, value);
}

int32_t Entry() {
    const runtime::WindowTemplate* templates[] = {&kStartWindowTemplate};
    runtime::InitializeRuntime(templates, 1);
    runtime::LoadStartWindow(kStartWindowTemplate);
    if (page >= 1) {
        Write(标签EX5, 15, 0);
        Write(按钮_安装, 12, 0);
    }
    if (page == 1) {
        Write(滑块条EX1, 8, 333);
        Write(外形框EX1, 10, 1);
    }
    if (page == 2) {
        Write(滑块条EX2, 8, 666);
        Write(外形框EX2, 10, 1);
        Write(进度条EX1, 8, 60);
        // The log as it stands at 60: the product's top folder, then its backgrounds.
        const char* files[] = {"Brannoch.ini", "QvCore.dll", "更新日志.txt", "许可协议.txt",
                               "说明.txt", "Data\\Background\\默认背景.jpg"};
        for (const char* f : files)
            skin::InsertText(kStartWindow, 编辑框EX2, -1, std::string("D:\\Program Files\\Quorvane\\") + f + "\r\n");
    }
    if (page == 3) {
        Write(滑块条EX3, 8, 997);
        Write(外形框EX3, 10, 1);
    }
    runtime::RunMessageLoop();
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    const char* last = commandLine + strlen(commandLine);
    while (last > commandLine && last[-1] == ' ') --last;
    if (last > commandLine) page = last[-1] - '0';
    runtime::RegisterFacility(skin::Facility());
    runtime::RunApplication(Entry);
}

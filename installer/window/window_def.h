// The installer's one window: its id, its controls (numbered in the order of the definition)
// and the handlers that the definition binds.
#pragma once

#include <cstdint>

#include "runtime.h"

namespace installer {

constexpr int kStartWindow = 1;

// Control ids: the window itself is runtime::kWindowSelf (0); controls count from 1 in the
// definition's order.
enum Control : int {
    选择框EX5 = 1,
    选择框EX4,
    按钮_下一步1,
    选择框EX2,
    标签EX7,
    外形框EX3,
    滑块条EX3,
    标签EX3,
    ZIP压缩1,
    编辑框EX2,
    进度条EX1,
    外形框EX2,
    滑块条EX2,
    标签EX6,
    标签EX2,
    按钮_安装3,
    按钮_上一步,
    按钮_下一步,
    标签EX5,
    滑块条EX1,
    编辑框EX1,
    标签EX1,
    外形框EX1,
    超级按钮_功能2,
    超级按钮_功能1,
    按钮_安装,
    zuo5,
    标签EX4,
    图片框EX4,
    图片框EX1,
    图片框EX3,
    图片框EX2,
    窗口EX1,
    kControlCount = 窗口EX1,
};

// The template the run time loads at start-up (defined with the window definition).
extern const runtime::WindowTemplate kStartWindowTemplate;

// Handlers bound by the definition.
void OnWindowCreated();
void OnMinimizeClicked();
void OnInstallClicked();
void OnBrowseClicked();
void OnDirectoryNextClicked();
void OnFinishClicked();
void OnCloseClicked();
void OnExtractProgress(int32_t percent);

}  // namespace installer

// Page 2, the install page: the progress bar follows the extraction, the log lists the files
// of the product's folders, and the final event opens page 3 - or, after a failure, says what
// went wrong and stays.
#include <windows.h>

#include "install_steps.h"
#include "skin.h"
#include "window/window_def.h"
#include "zip_extract.h"

namespace installer {

using runtime::Text;
using runtime::TextArray;

namespace {

// The product's folders whose files the log shows, in the order of the final listing.
constexpr const char* kSubFolders[5] = {
    "\\Quorvane\\",                    // listed at 20
    "\\Quorvane\\Data\\",              // at 40
    "\\Quorvane\\Data\\Background\\",  // at 60
    "\\Quorvane\\Data\\That\\",        // at 80
    "\\Quorvane\\Icon\\",              // only in the final listing
};
constexpr int32_t kMilestones[4] = {20, 40, 60, 80};

Text PathBoxText() { return runtime::ReadControlPropertyText(kStartWindow, 编辑框EX1, 8); }

void ListStep(const char* subFolder, TextArray& names) {
    Text folder = PathBoxText() + subFolder;
    (void)ListFolderFiles(folder, "*.*", names, false);  // the count is in the array anyway
}

void WriteStep(const char* subFolder, const TextArray& names) {
    for (const Text& name : names) {
        // The box is read anew for every line, as the log always shows it now.
        Text line = PathBoxText() + subFolder + name + "\r\n";
        (void)skin::InsertText(kStartWindow, 编辑框EX2, -1, line);
    }
}

// The log after the extraction: emptied, then every folder listed before any line is written.
void WriteFinalListing(TextArray (&names)[5]) {
    runtime::WriteControlProperty(kStartWindow, 编辑框EX2, 8, Text());
    for (int k = 0; k < 5; k++) ListStep(kSubFolders[k], names[k]);
    for (int k = 0; k < 5; k++) WriteStep(kSubFolders[k], names[k]);
}

Text DescribeFailure(const zip::Outcome& outcome) {
    const Text& path = outcome.lastPath;
    switch (outcome.failure) {
    case zip::Failure::MissingArchive:
        return "找不到安装数据文件：" + path;
    case zip::Failure::DestinationFolder:
    case zip::Failure::EntryFolder:
        return "无法创建文件夹：" + path;
    case zip::Failure::DamagedArchive:
        return "安装数据文件已损坏：" + path;
    case zip::Failure::EntryFile:
        return "无法写入文件：" + path;
    case zip::Failure::EntryData:
        return "安装数据已损坏，无法解压文件：" + path;
    case zip::Failure::UnsafeName:
        return "安装数据中含有指向安装目录之外的路径：" + path;
    case zip::Failure::None:
        break;
    }
    return "解压安装数据失败。";
}

// A failed extraction is never passed off as a success: the user learns what failed and stays
// on page 2, where "-", "X" and Esc still act.
void ReportFailure(const Text& what) {
    runtime::HostedWindow* window = runtime::FindLoadedWindow(kStartWindow);
    if (!window) return;  // the program is ending: nobody to tell
    Text message = "安装未完成。\r\n\r\n" + what + "\r\n\r\n请检查安装路径后重新运行安装程序。";
    // Owned by the installer's window, so the window waits for the answer.
    MessageBoxA(window->Handle(), message.c_str(), "Quorvane - 安装程序", MB_OK | MB_ICONERROR);
}

}  // namespace

void OnExtractProgress(int32_t value) {
    TextArray names[5];
    runtime::WriteControlProperty(kStartWindow, 进度条EX1, 8, value);

    for (int k = 0; k < 4; k++) {
        if (value != kMilestones[k]) continue;
        ListStep(kSubFolders[k], names[k]);
        WriteStep(kSubFolders[k], names[k]);
    }

    // Only the final event goes on: 100, or 0 when the extraction failed before it reached
    // its entries. A failure skips straight to the final event, so no earlier event sees one;
    // a 0 without a failure is the first entry's event.
    if (value != 100 && value != 0) return;
    zip::Outcome outcome = zip::CurrentOutcome();
    // A damaged archive whose later entries could not be read ends with 1 all the same.
    bool failed = outcome.result != 1 || outcome.failure != zip::Failure::None;
    if (value == 0 && !failed) return;

    WriteFinalListing(names);
    if (failed) {
        ReportFailure(DescribeFailure(outcome));
        return;
    }
    runtime::DelayWithEvents(2500);
    runtime::WriteControlProperty(kStartWindow, 滑块条EX3, 8, 997);
    runtime::WriteControlProperty(kStartWindow, 外形框EX2, 10, 0);
    runtime::WriteControlProperty(kStartWindow, 外形框EX3, 10, 1);
}

void ReportArchiveNotPlaced(const Text& archivePath) {
    // As the final event of an extraction that failed before its entries.
    TextArray names[5];
    runtime::WriteControlProperty(kStartWindow, 进度条EX1, 8, 0);
    WriteFinalListing(names);
    ReportFailure("无法写入安装数据文件：" + archivePath);
}

}  // namespace installer

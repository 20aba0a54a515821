#include "zip_paths.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "runtime.h"

namespace zip {

namespace {

// Paths are walked by characters of the text code page (a GBK trail byte can be "\").
using runtime::NextChar;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The byte after the component that starts at text[at]: at its separator or the text's end.
size_t ComponentEnd(const std::string& text, size_t at) {
    while (at < text.size() && !IsSeparator(text[at])) at = NextChar(text, at);
    return at;
}

// The length of a path's network root with its separator: "\\server\share\",
// "\\?\UNC\server\share\" or, for the "\\?\" and "\\.\" prefixes, "\\?\D:\"; 0 for a path
// that does not begin with two separators.
size_t NetworkRootLength(const Path& path) {
    if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return 0;
    size_t at = 2;
    int components = 2;  // server and share
    if (path.size() > 3 && (path[2] == '?' || path[2] == '.') && IsSeparator(path[3])) {
        at = 4;
        size_t end = ComponentEnd(path, at);
        if (end - at == 3 && _strnicmp(path.c_str() + at, "UNC", 3) == 0) at = std::min(end + 1, path.size());
        else components = 1;  // the drive or volume
    }
    for (int k = 0; k < components && at < path.size(); k++) at = std::min(ComponentEnd(path, at) + 1, path.size());
    return at;
}

bool IsDotsOnly(const std::string& component) {
    // Windows drops trailing dots and spaces from a component, so ". ." or "..." can come out
    // as ".." or ".": a component of nothing but dots and spaces never names a real entry.
    if (component.find('.') == std::string::npos) return false;
    return component.find_first_not_of(". ") == std::string::npos;
}

bool IsDeviceName(const std::string& component) {
    // "con.txt" and "nul " open the device as well: compare the part before the first dot,
    // without trailing spaces.
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : kDevices)
        if (lstrcmpiA(base.c_str(), device) == 0) return true;
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
        std::string stem = base.substr(0, 3);
        if (lstrcmpiA(stem.c_str(), "COM") == 0 || lstrcmpiA(stem.c_str(), "LPT") == 0) return true;
    }
    return false;
}

}  // namespace

bool EndsWithBackslash(const Path& path) {
    bool last = false;
    for (size_t at = 0; at < path.size(); at = NextChar(path, at)) last = path[at] == '\\';
    return last;
}

Path OutputPathOf(const Path& destination, const std::string& entryName) {
    Path out = destination;
    if (!EndsWithBackslash(out)) out += '\\';
    size_t start = out.size();
    out += entryName;
    for (size_t at = start; at < out.size(); at++)
        if (out[at] == '/') out[at] = '\\';
    return out;
}

std::vector<Path> FolderLevelsOf(const Path& folder) {
    Path path = folder;
    bool endsInSeparator = false;
    for (size_t at = 0; at < path.size(); at = NextChar(path, at)) endsInSeparator = IsSeparator(path[at]);
    if (!endsInSeparator) path += '\\';
    // A network folder's server and share are one level, which can only be there or not: the
    // walk tries it whole and goes on after it.
    size_t start = NetworkRootLength(path);
    std::vector<Path> levels;
    if (start > 0) levels.push_back(path.substr(0, start));
    for (size_t at = start; at < path.size(); at = NextChar(path, at)) {
        if (IsSeparator(path[at])) levels.push_back(path.substr(0, at + 1));
    }
    return levels;
}

bool CreateFolderLevels(const Path& folder, Path* failedLevel) {
    for (const Path& level : FolderLevelsOf(folder)) {
        if (PathExists(level)) continue;
        if (!CreateDirectoryA(level.c_str(), nullptr)) {
            if (failedLevel) *failedLevel = level;
            return false;
        }
    }
    return true;
}

bool LeadsOutside(const std::string& entryName) {
    if (std::memchr(entryName.data(), 0, entryName.size())) return true;
    if (entryName.find(':') != std::string::npos) return true;  // ':' is never a trail byte
    // Judge the name as the file functions will read it: "/" already turned into "\", then
    // split by characters, so a lead byte cannot swallow a separator the check relied on.
    std::string name = entryName;
    for (char& c : name)
        if (c == '/') c = '\\';
    if (!name.empty() && name[0] == '\\') return true;
    std::string component;
    for (size_t at = 0; at <= name.size();) {
        if (at == name.size() || name[at] == '\\') {
            if (IsDotsOnly(component) || IsDeviceName(component)) return true;
            component.clear();
            at++;
            continue;
        }
        size_t next = NextChar(name, at);
        component.append(name, at, next - at);
        at = next;
    }
    return false;
}

bool IsRelative(const Path& path) {
    if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return false;
    return !(path.size() >= 2 && path[1] == ':');
}

Path FolderPartOf(const Path& path) {
    size_t end = 0;
    for (size_t at = 0; at < path.size(); at = NextChar(path, at))
        if (path[at] == '\\') end = at + 1;
    return path.substr(0, end);
}

bool PathExists(const Path& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace zip

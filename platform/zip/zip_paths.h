// Paths of the extraction. Paths are code page 936 texts: every test for "\" goes by
// characters (runtime::NextChar), since the second byte of a double-byte character can be 0x5C.
#pragma once

#include <string>
#include <vector>

namespace zip {

using Path = std::string;

bool EndsWithBackslash(const Path& path);

// The destination, "\" unless it already ends in one, then the entry name with every "/"
// byte turned into "\" ("/" never occurs inside a double-byte character).
Path OutputPathOf(const Path& destination, const std::string& entryName);

// The levels of a folder path that CreateFolderLevels tries, from the left, each ending in its
// separator ("\" or "/"; "\" is appended when the path ends in neither). The first is the drive
// root, "\", the first relative folder, or a network folder's server and share as one level
// ("\\server\share\", "\\?\UNC\server\share\", "\\?\D:\").
std::vector<Path> FolderLevelsOf(const Path& folder);

// Creates every missing level of a folder path, from the left (FolderLevelsOf). Stops at the
// first level that cannot be made, naming it in *failedLevel when asked. The empty path is "\",
// which exists.
bool CreateFolderLevels(const Path& folder, Path* failedLevel = nullptr);

// True when an entry name could put anything outside the destination: a ".." (or other
// dots-only) component with either separator, a leading separator, a drive, any ":",
// a reserved device name, or a zero byte.
bool LeadsOutside(const std::string& entryName);

// An absolute path begins with "\" or "/", or holds ":" as its second byte.
bool IsRelative(const Path& path);

// Everything up to and including the last "\" by characters; empty when there is none.
Path FolderPartOf(const Path& path);

bool PathExists(const Path& path);

}  // namespace zip

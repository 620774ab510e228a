// Small file-system operations that the converter's windows and run loops
// share: a file beside the executable, a chain of folders, whether a file or a
// folder exists, a file's size in kilobytes, the default output folder, and
// the one rule by which a path splits into folder, name and extension.
//
// Paths are UTF-8 byte strings. '/' separates folders. Splitting a path into
// its parts follows the foundation's rule (parentDirOf): the folder ends at
// the last '/'; only a path without any '/' splits at its last '\', and one
// without either at its last ':'. The operations keep no state and may be
// called from any thread; none changes the process's current folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The executable's folder (from /proc/self/exe) with its trailing '/',
// followed by name. With an empty name the result is the folder itself.
// Empty when the executable's path cannot be had.
std::string moduleFilePath(std::string_view name);

// Creates, from the left, every folder whose name a '/' in path ends: for
// "/out/new/" the folders /out and /out/new, for "/out/new" only /out.
// Folders that exist, and folders that cannot be made, are passed over.
void makeDirectoryChain(std::string_view path);

// Makes an output folder, with the folders above it, when it is not there
// (an empty text stands for the current folder). True when it is there
// afterwards; else false, with errno telling why the folder itself could
// not be made (ENOTDIR when a file stands in its place).
bool makeOutputFolder(std::string_view folder);

// 1 when path names a regular file that can be opened for reading, else 0
// (folders, unreadable files, missing files and a null or empty path).
int fileExists(const char* path);

// 1 when path names a folder that could be entered (search permission),
// else 0. The current folder is not touched.
int folderExists(const char* path);

// The file's size in kilobytes rounded to the nearest (512 bytes round up),
// at least 1; 0 when nothing is found at path. Folders count as empty.
// Sizes beyond 2 GB are counted in full.
int64_t fileSizeKb(const char* path);

// The user's home folder ($HOME, else ".") followed by "/Kestrova" and
// suffix: defaultOutputFolder("/Quorivex/") gives ~/Kestrova/Quorivex/.
std::string defaultOutputFolder(std::string_view suffix);

// A path in three parts: folder (with its trailing separator, empty when
// the path has none), name, and extension (from the name's last '.', dot
// included; empty when the name has no dot). folder + name + extension is
// the path again.
struct PathParts {
    std::string folder;
    std::string name;
    std::string extension;
};
PathParts splitPath(std::string_view path);

// The text with every byte that a file name must not carry replaced by '_':
// '/', NUL and the other control characters, and the '\' and ':' that
// splitPath would take for separators. A value made this way never moves a
// file out of the folder it is put into.
std::string fileNameSafe(std::string_view text);

// The local files a list of URIs names (the form "text/uri-list" of
// RFC 2483 in which the desktop hands dropped files over: one URI a line,
// lines ended by CR LF or LF, "#" starting a comment): each "file:" URI on
// this machine ("file:///path", "file://localhost/path", "file:/path")
// with its %HH escapes decoded to the bytes they stand for, so that a name
// that is not UTF-8 comes out as it is on the disk. Other URIs are passed
// over.
std::vector<std::string> filesFromUriList(std::string_view list);

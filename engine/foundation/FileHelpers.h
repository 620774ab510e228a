// File and path helpers: the home folder, joining and absolutising paths, the
// parent folder of a path, UTF-8 and Latin-1 file names, temporary files and
// reading text lines. They keep no state and may be called from any thread.
//
// Paths are 8-bit strings (UTF-8 bytes on Linux) except where a function says
// otherwise. Functions that return a string return a new ByteString that the
// caller deletes; functions that change a path change the ByteString they are
// given and return it.
#pragma once

#include <cstdio>
#include <memory>

class ByteString;

// $HOME when it is set (also when empty), otherwise ".".
std::unique_ptr<ByteString> homeDirectory();

// path becomes the absolute, normalised form of path + "/" + name (the '/' is
// always added), or empty when no absolute form can be had.
ByteString* appendPathComponent(ByteString* path, const char* name);

// The folder part of path: the text before the last '/'; without a '/', the
// text before the last '\'; without either, the text up to and including the
// last ':'; otherwise empty.
std::unique_ptr<ByteString> parentDirOf(const char* path);

// The folder of the running executable (from /proc/self/exe); empty when it
// cannot be read or its path is 512 bytes or longer.
std::unique_ptr<ByteString> executableDirectory();

// path becomes its absolute, normalised form, or empty when none can be had.
// Relative paths are taken against the current folder; "." and ".." are
// resolved lexically.
ByteString* toAbsolutePath(ByteString* path);

// Creates a new file with an unpredictable name in $TMPDIR (default /tmp),
// exclusively and with mode 0600, and opens it with mode. The name ends with
// extension when one is given. On true *name holds a new ByteString with the
// file's path (the caller deletes it) and *file the open stream (the caller
// closes it); on false both are untouched.
bool createTempFile(ByteString** name, FILE** file, const char* mode, const char* extension);

// The Latin-1 text in UTF-8.
std::unique_ptr<ByteString> latin1ToUtf8Path(const char* latin1);

// Opens a file named in UTF-8. The name is decoded character by character
// (two- and three-byte sequences; every other byte stands for its Latin-1
// character) and opened under the UTF-8 form of those characters, so a
// stray Latin-1 byte such as 0xE9 names U+00E9. Names of more than 260
// characters are refused. Null when the open fails.
FILE* openFileUtf8(const char* path, const char* mode);

// Reads one line (ending with LF, CR or CR LF, kept in the buffer) into a
// buffer of size bytes, at most size - 1 of them, NUL-terminated. Returns
// the buffer, or null when nothing was read (end of file).
char* readTextLine(char* buffer, int size, FILE* file);

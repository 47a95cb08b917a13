// Renaming a file through an open handle of it (Windows): the rename applies to the very file the
// handle was opened on, whatever another process did to its name meanwhile, and it opens nothing of
// a file it replaces. Used by the diagnostics log's rotation and by file saves. Caller's thread;
// allocates nothing.
#pragma once

#include <windows.h>

namespace quenfel {

// Room for a wide path with a stream name behind it.
inline constexpr size_t kWidePathChars = 2 * MAX_PATH + 64;

// The narrow path in wide characters, as the narrow path functions read it; false when it does not
// convert or fit.
bool WidePath(const char* path, wchar_t (&wide)[kWidePathChars]);

// The NT form of a full Win32 path, which the rename takes on every version of Windows: "C:\x" is
// "\??\C:\x", "\\server\share\x" is "\??\UNC\server\share\x", "\\?\C:\x" and "\\.\x" take the NT
// prefix in place of theirs. False when it does not fit in `capacity` characters.
bool NtName(const wchar_t* full, wchar_t* name, size_t capacity);

// Gives the file that `file` (opened with DELETE access) is open on the name `newPath` (a narrow
// path as fopen takes it, relative names from the current folder), replacing a file of that name.
// False, with the platform's error as the last error, when it cannot be done.
bool RenameOpenFile(HANDLE file, const char* newPath);

}  // namespace quenfel

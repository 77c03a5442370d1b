// Helpers on file names: extensions after the first dot.
#ifndef CORVANTH_PACKAGE_FILE_NAMES_H_
#define CORVANTH_PACKAGE_FILE_NAMES_H_

#include <cstddef>

namespace corvanth {

// True when name has a dot and the text after its first dot equals ext exactly.
bool hasExtension(const char* name, const char* ext);
// At the first dot of buffer, replaces what follows by ext; without a dot,
// appends '.' and ext; with ext null, cuts the text at its first dot.
// buffer holds size bytes; the result is cut to fit.
void replaceExtension(char* buffer, size_t size, const char* ext);
// Copies source into buffer, then replaceExtension.
void copyWithExtension(const char* source, const char* ext, char* buffer, size_t size);

// True when the length bytes at part name a Windows device in any case and
// with any extension: CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9
// ("con", "Aux.txt", "nul .dat"). Windows opens the device, not a file.
bool isDeviceName(const char* part, size_t length);

// True when a name taken from a package stays inside the current directory:
// not absolute ('/' or '\' first, or a drive letter and ':'), and no ".."
// component, with '\' and '/' both counted as separators. A component of
// only dots and spaces with two dots or more (".. ", "...") counts as "..",
// as Windows reads it, and a device name (isDeviceName) leads out of the
// directory too. Refused alike in both editions, so a package means the
// same everywhere.
bool isContainedName(const char* name);

// True when a patch name from the patch list names a file in the game
// directory itself: no separator ('/' or '\\'), not "." or "..", and no
// device name. A tampered list must not reach outside the directory.
bool isPlainFileName(const char* name);

}  // namespace corvanth

#endif  // CORVANTH_PACKAGE_FILE_NAMES_H_

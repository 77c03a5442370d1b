// The record stage of a compressed package: the records of its
// decompressed stream create directories and files in the game directory
// (the current directory).
#ifndef CORVANTH_PACKAGE_PACKAGE_UNPACKER_H_
#define CORVANTH_PACKAGE_PACKAGE_UNPACKER_H_

#include "package/package_observer.h"
#include "platform/env.h"

namespace corvanth {

// Suffix of the temporary name a package's file is written under until the
// package's files are put in place together.
inline constexpr const char kUnpackSuffix[] = ".unpacking";

// Applies every record of the decompressed package at path, in order. False
// at the first record that cannot be applied (told to observer, its kind in
// lastFileFailure()); earlier records stay applied. A stream that ends
// between records without an end record still counts as applied.
//
// Each file is written under its name + kUnpackSuffix as its record comes
// (the disk asked to start at once); when the records end, all of them are
// synced, then renamed over their names, then each directory that received
// one is synced once. A power cut leaves every file old or new, and the
// version file, written by the caller afterwards, never ahead of them.
bool unpackRecords(Env* env, const char* path, PackageObserver* observer);

}  // namespace corvanth

#endif  // CORVANTH_PACKAGE_PACKAGE_UNPACKER_H_

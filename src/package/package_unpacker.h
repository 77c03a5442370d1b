// The record stage of a compressed package: the records of its
// decompressed stream create directories and files in the game directory
// (the current directory).
#ifndef CORVANTH_PACKAGE_PACKAGE_UNPACKER_H_
#define CORVANTH_PACKAGE_PACKAGE_UNPACKER_H_

#include "package/package_observer.h"
#include "platform/env.h"

namespace corvanth {

// Applies every record of the decompressed package at path, in order, each
// file put in place as a whole. False at the first record that cannot be
// applied (told to observer); earlier records stay applied. A stream that
// ends between records without an end record still counts as applied.
bool unpackRecords(Env* env, const char* path, PackageObserver* observer);

}  // namespace corvanth

#endif  // CORVANTH_PACKAGE_PACKAGE_UNPACKER_H_

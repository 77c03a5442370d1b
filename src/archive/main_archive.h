// The game's resource archive file: patch overlay, in-place save and repack.
#ifndef CORVANTH_ARCHIVE_MAIN_ARCHIVE_H_
#define CORVANTH_ARCHIVE_MAIN_ARCHIVE_H_

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "archive/byte_source.h"
#include "archive/free_space_map.h"
#include "archive/progress_sink.h"
#include "archive/resource_archive.h"
#include "platform/env.h"

namespace corvanth {

class MainArchive : public ResourceArchive {
 public:
  explicit MainArchive(Env* env = Env::defaultEnv());
  ~MainArchive() override;

  // Remembers an open patch archive (not owned; it must stay open until the
  // save and any repack are done) and the names of its file entries. Reads
  // and writes nothing; the archive file need not be open yet.
  void overlay(ResourceArchive* patch);
  // A repair's overlay: every entry of supplier, directory entries too,
  // replaces or adds its name at the next save, as a patch's file entries do.
  void overlayWhole(ResourceArchive* supplier);
  // Takes name out of the index at the next save, once every entry is
  // placed: its bytes stay reserved until the new table is in force.
  void dropAtSave(const std::string& name) { droppedNames_.insert(name); }
  const NameSet& pendingNames() const { return pendingNames_; }
  const std::list<ResourceArchive*>& patchArchives() const { return patchArchives_; }
  // Forgets every overlaid patch archive, its pending names and the new
  // records that point into it, so that the patches may go once their data
  // is saved.
  void dropOverlays();

  // Opens (creating when missing) the archive file, buffered and shared
  // with nobody, and reads its index. A file that was opened stays
  // open when the index cannot be read.
  bool openFile(const std::string& path);
  // Closes the file, then clears the index.
  void close();

  // Writes every pending name's data into free regions or at the end of the
  // file, then a new table (through the page cache, adjacent writes
  // gathered), syncs, then writes the header's table fields and syncs
  // again: until that header write the file still describes the old
  // archive, after the last sync the new one. Should the header write or
  // its sync fail, the old fields are written back. sink may be null.
  bool save(ProgressSink* sink = nullptr);

  // Writes a compact copy into targetPath: header, file entries back to
  // back in name order, table, header fields last. The copy is forced to
  // disk before and after the header fields. Reads this archive only.
  // Whatever is at targetPath first (a leftover copy, a symbolic link) is
  // deleted, never followed, and the copy is created anew there.
  bool repack(const std::string& targetPath, ProgressSink* sink = nullptr);

  // The per-name step of the save.
  bool mergePendingName(const std::string& name);
  // Writes one entry's data into the file and merges its record: entry at
  // its new place, under the name of supplied, a patch's own record. A name
  // new to the index keeps only a pointer to supplied until the index is
  // rebuilt, so supplied must outlive the save.
  bool placeEntry(const ArchiveEntry& supplied, ArchiveEntry entry, const uint8_t* data);

  // Moves the records of names new to the archive into the index, in key
  // order.
  void mergeNewEntries();

  // True when the table or a live entry's data reaches past the end of the
  // file: a cut-short or damaged archive. The save refuses it before it
  // writes anything.
  bool reachesPastEnd() const;

  // Fills the free-space map from the index, the table's place and the size.
  void scanFreeSpace();
  // The file offset where length bytes are to go.
  uint32_t allocateRegion(uint32_t length);
  // Bytes in the free-space map.
  uint32_t freeBytes() const { return freeSpace_.totalBytes(); }
  const FreeSpaceMap& freeSpace() const { return freeSpace_; }

  // Size of the archive file as written so far.
  uint32_t fileSize() const { return file_.size(); }

 private:
  Env* env_;                                   // not owned
  std::list<ResourceArchive*> patchArchives_;  // newest first; not owned
  NameSet pendingNames_;
  NameSet droppedNames_;  // lower-case, as the index holds them
  // A record new to the index, held compactly until mergeNewEntries: the
  // name, most of a record's bytes, stays in the patch's own record, so
  // that 30,000 new names cost 1 MiB here instead of 8.
  struct NewRecord {
    const ArchiveEntry* supplied;  // not owned: a patch's record, for the name
    uint32_t storedSize;
    uint32_t compressedSize;
    uint32_t realSize;
    uint32_t position;
    uint8_t flags;
  };
  std::vector<NewRecord> newEntries_;
  uint64_t placedBytes_ = 0;  // entry bytes written by placeEntry so far
  FreeSpaceMap freeSpace_;
  WritableFile file_;
  ProgressSink noProgress_;
};

}  // namespace corvanth

#endif  // CORVANTH_ARCHIVE_MAIN_ARCHIVE_H_

// verifyArchive: one reader in position order, two hashing threads.
#include "archive/archive_verify.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/archive_format.h"
#include "archive/entry_cipher.h"
#include "trust/crypto.h"

namespace corvanth {

namespace {

// One read covers entries whose bytes lie within this span; large enough
// that the disk streams, small enough that three runs in flight stay cheap.
constexpr uint64_t kRunBytes = 8u << 20;
// A gap between entries larger than this ends a run instead of being read.
constexpr uint64_t kRunGap = 256u << 10;
// Bytes read but not yet hashed; the reader waits beyond this.
constexpr uint64_t kInFlightBytes = 48u << 20;
constexpr int kHashThreads = 2;

struct Job {
  const ArchiveEntry* entry;
  const IndexEntry* expected;
  uint64_t offset;  // of the stored bytes in the file
};

struct WorkItem {
  std::shared_ptr<std::vector<uint8_t>> run;
  size_t at;   // of the entry's stored bytes in run
  size_t job;  // index into the job list
};

bool matches(const uint8_t* stored, const Job& job, std::vector<uint8_t>* scratch) {
  const ArchiveEntry& e = *job.entry;
  const bool mixed = (e.flags & FLAG_MIXED_CIPHER) != 0;
  const bool light = !mixed && (e.flags & FLAG_LIGHT_CIPHER) != 0;
  const uint8_t* plain = stored;
  if (mixed || light) {
    scratch->resize(e.storedSize);
    if (mixed) {
      EntryCipher::decipherMixed(stored, e.storedSize, scratch->data(),
                                 EntryCipher::digitCount(e.compressedSize));
    } else {
      EntryCipher::decipherLight(stored, e.storedSize, scratch->data());
    }
    plain = scratch->data();
  }
  return contentDigest(plain, e.compressedSize) == job.expected->sha256;
}

// Whether the record can describe the indexed entry at all, before reading.
bool recordFits(const ArchiveEntry& e, const IndexEntry& x, uint64_t fileSize) {
  if ((e.flags & FLAG_CARRIED) != x.flags || e.compressedSize != x.contentSize ||
      e.realSize != x.realSize || e.compressedSize > e.storedSize) {
    return false;
  }
  const bool ciphered = (e.flags & (FLAG_MIXED_CIPHER | FLAG_LIGHT_CIPHER)) != 0;
  if (ciphered && e.storedSize % EntryCipher::kBlockSize != 0) return false;
  return uint64_t{e.position} + kHeaderSize + e.storedSize <= fileSize;
}

}  // namespace

EntryDigest contentDigest(const uint8_t* data, size_t n) {
  return trust::sha256(data, n);
}

bool describeEntries(ResourceArchive* archive, bool fileEntriesOnly, const EntryKeeper& keep) {
  for (const ArchiveEntry& record : archive->entries()) {
    if (fileEntriesOnly && !isFileEntryName(record.name.text)) continue;
    ArchiveEntry entry = record;
    const uint8_t* plain = archive->plainEntryData(&entry);
    if (plain == nullptr) return false;
    IndexEntry described;
    described.name = entry.name;
    described.flags = entry.flags;
    described.contentSize = entry.compressedSize;
    described.realSize = entry.realSize;
    described.sha256 = contentDigest(plain, entry.compressedSize);
    if (!keep(described, plain)) return false;
  }
  return true;
}

VerifyFindings verifyArchive(ResourceArchive* archive, const ArchiveIndex& index,
                             VerifyProgress* progress) {
  VerifyFindings findings;
  ByteSource* source = archive->source();
  const uint64_t fileSize = source != nullptr ? source->size() : 0;
  const std::vector<ArchiveEntry>& local = archive->entries();

  // Both lists are in EntryName order: one walk pairs them.
  std::vector<Job> jobs;
  std::vector<const IndexEntry*> unreadable;
  size_t k = 0;
  for (const IndexEntry& x : index.entries) {
    while (k < local.size() && local[k].name < x.name) {
      findings.unlisted.push_back(local[k++].name.text);
    }
    if (k < local.size() && local[k].name == x.name) {
      const ArchiveEntry& e = local[k++];
      if (source != nullptr && recordFits(e, x, fileSize)) {
        jobs.push_back({&e, &x, uint64_t{e.position} + kHeaderSize});
        continue;
      }
    }
    unreadable.push_back(&x);
  }
  for (; k < local.size(); ++k) findings.unlisted.push_back(local[k].name.text);

  std::vector<size_t> order(jobs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return jobs[a].offset < jobs[b].offset; });
  uint64_t bytesTotal = 0;
  for (const Job& job : jobs) bytesTotal += job.entry->storedSize;
  const uint64_t entriesTotal = index.entries.size();

  // results[j]: 1 when job j matched. Each slot is written by one thread.
  std::vector<char> results(jobs.size(), 0);
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<WorkItem> queue;
  uint64_t inFlight = 0;
  bool finished = false;
  std::atomic<uint64_t> entriesDone{unreadable.size()};
  std::atomic<uint64_t> bytesDone{0};

  auto hashLoop = [&] {
    std::vector<uint8_t> scratch;
    for (;;) {
      WorkItem item;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return !queue.empty() || finished; });
        if (queue.empty()) return;
        item = std::move(queue.front());
        queue.pop_front();
      }
      const Job& job = jobs[item.job];
      results[item.job] = matches(item.run->data() + item.at, job, &scratch) ? 1 : 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        inFlight -= job.entry->storedSize;
      }
      wake.notify_all();
      bytesDone += job.entry->storedSize;
      ++entriesDone;
    }
  };
  std::vector<std::thread> hashers;
  for (int t = 0; t < kHashThreads; ++t) hashers.emplace_back(hashLoop);

  auto report = [&] {
    if (progress != nullptr) {
      progress->verified(entriesDone.load(), entriesTotal, bytesDone.load(), bytesTotal);
    }
  };
  std::vector<char> unread(jobs.size(), 0);
  size_t next = 0;
  while (next < order.size()) {
    // A run: entries in position order while they stay close and within
    // kRunBytes of its start; an entry larger than that is a run alone.
    const uint64_t start = jobs[order[next]].offset;
    uint64_t end = start + jobs[order[next]].entry->storedSize;
    size_t last = next + 1;
    while (last < order.size()) {
      const Job& job = jobs[order[last]];
      const uint64_t jobEnd = job.offset + job.entry->storedSize;
      if (job.offset > end + kRunGap || std::max(end, jobEnd) - start > kRunBytes) break;
      end = std::max(end, jobEnd);
      ++last;
    }
    uint64_t runBytes = 0;
    for (size_t i = next; i < last; ++i) runBytes += jobs[order[i]].entry->storedSize;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [&] { return inFlight == 0 || inFlight + runBytes <= kInFlightBytes; });
    }
    auto run = std::make_shared<std::vector<uint8_t>>();
    // A run of empty entries reads nothing.
    static const uint8_t kNothing = 0;
    const uint8_t* bytes = end == start ? &kNothing
                                        : source->read(static_cast<uint32_t>(start),
                                                       static_cast<uint32_t>(end - start));
    if (bytes == nullptr) {
      for (size_t i = next; i < last; ++i) {
        unread[order[i]] = 1;
        ++entriesDone;
      }
    } else {
      run->assign(bytes, bytes + (end - start));
      std::lock_guard<std::mutex> lock(mutex);
      for (size_t i = next; i < last; ++i) {
        const Job& job = jobs[order[i]];
        queue.push_back({run, static_cast<size_t>(job.offset - start), order[i]});
        inFlight += job.entry->storedSize;
      }
    }
    wake.notify_all();
    next = last;
    report();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  wake.notify_all();
  for (std::thread& t : hashers) t.join();
  report();

  // The differing names in index order, as promised.
  std::vector<char> bad(index.entries.size(), 0);
  for (const IndexEntry* x : unreadable) bad[static_cast<size_t>(x - index.entries.data())] = 1;
  for (size_t j = 0; j < jobs.size(); ++j) {
    if (!results[j] || unread[j]) {
      bad[static_cast<size_t>(jobs[j].expected - index.entries.data())] = 1;
    }
  }
  for (size_t i = 0; i < bad.size(); ++i) {
    if (bad[i]) findings.differing.push_back(index.entries[i].name.text);
  }
  findings.entriesChecked = index.entries.size();
  findings.bytesHashed = bytesDone.load();
  return findings;
}

}  // namespace corvanth

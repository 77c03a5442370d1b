// The HTTP mirrors of the patch files for one run: base URLs from the web
// directory's mirrors.txt, in the operator's order. A mirror that fails,
// or runs under a quarter of the best rate seen, is dropped for the run.
#ifndef CORVANTH_NET_MIRROR_LIST_H_
#define CORVANTH_NET_MIRROR_LIST_H_

#include <string>
#include <string_view>
#include <vector>

namespace corvanth {

class MirrorList {
 public:
  static constexpr const char* kFileName = "mirrors.txt";
  // A mirror slower than the best rate seen divided by this is dropped.
  static constexpr double kSlowDivisor = 4;

  // One base URL a line, http:// or https://; blank lines and lines
  // starting with '#' are skipped, anything else is ignored.
  void parse(std::string_view text);
  void clear() { mirrors_.clear(); bestRate_ = 0; }

  size_t size() const { return mirrors_.size(); }
  bool usable(size_t i) const { return i < mirrors_.size() && !mirrors_[i].dropped; }
  const std::string& base(size_t i) const { return mirrors_[i].base; }
  void drop(size_t i) { mirrors_[i].dropped = true; }

  // A completed transfer's average rate; the best one sets the floor.
  void noteRate(double bytesPerSecond) {
    if (bytesPerSecond > bestRate_) bestRate_ = bytesPerSecond;
  }
  double floorRate() const { return bestRate_ / kSlowDivisor; }

 private:
  struct Mirror {
    std::string base;  // without a trailing '/'
    bool dropped = false;
  };
  std::vector<Mirror> mirrors_;
  double bestRate_ = 0;
};

}  // namespace corvanth

#endif  // CORVANTH_NET_MIRROR_LIST_H_

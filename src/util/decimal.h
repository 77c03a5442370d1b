// Decimal numbers as every file and reply of the system writes them: plain
// ASCII digits, no sign, no blanks, no locale. The one reader of them; each
// caller states the largest value its field may hold.
#ifndef CORVANTH_UTIL_DECIMAL_H_
#define CORVANTH_UTIL_DECIMAL_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace corvanth {

// Reads the digits at the start of text into *value. Returns how many
// characters they take; 0, with *value untouched, when text does not start
// with a digit or the number exceeds max.
inline size_t readDecimal(std::string_view text, uint64_t max, uint64_t* value) {
  uint64_t number = 0;
  const char* end = text.data() + text.size();
  std::from_chars_result r = std::from_chars(text.data(), end, number, 10);
  if (r.ec != std::errc() || number > max) return 0;
  *value = number;
  return static_cast<size_t>(r.ptr - text.data());
}

// True when the whole of text is one decimal number no greater than max.
inline bool parseDecimal(std::string_view text, uint64_t max, uint64_t* value) {
  uint64_t number = 0;
  if (text.empty() || readDecimal(text, max, &number) != text.size()) return false;
  *value = number;
  return true;
}

}  // namespace corvanth

#endif  // CORVANTH_UTIL_DECIMAL_H_

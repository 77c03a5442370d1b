// Paths from and to UTF-8 text, the program's text on every platform. A
// std::filesystem::path built from a plain std::string reads it in the
// narrow code page on Windows, where a Korean name then fails or garbles.
#ifndef CORVANTH_PLATFORM_UTF8_PATH_H_
#define CORVANTH_PLATFORM_UTF8_PATH_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace corvanth {

inline std::filesystem::path pathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The same with '/' between the parts on every platform.
inline std::string genericUtf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace corvanth

#endif  // CORVANTH_PLATFORM_UTF8_PATH_H_

// The message catalog's texts from the program's string-table resource.
#ifndef CORVANTH_FRONTEND_WIN32_STRING_TABLE_SOURCE_H_
#define CORVANTH_FRONTEND_WIN32_STRING_TABLE_SOURCE_H_

#include <windows.h>

#include "client/message_catalog.h"

namespace corvanth {

// LoadStringW: the table of the user's language, as UTF-8 like every text
// inside the program, cut to size - 1 bytes at a character's start.
class StringTableSource : public MessageSource {
 public:
  explicit StringTableSource(HINSTANCE instance) : instance_(instance) {}
  size_t load(int number, char* buffer, size_t size) override;

 private:
  HINSTANCE instance_;
};

}  // namespace corvanth

#endif  // CORVANTH_FRONTEND_WIN32_STRING_TABLE_SOURCE_H_

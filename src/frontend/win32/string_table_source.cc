// StringTableSource: LoadStringA into the caller's buffer.
#include "frontend/win32/string_table_source.h"

namespace corvanth {

size_t StringTableSource::load(int number, char* buffer, size_t size) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  if (number < 0 || number > 0xFFFF) return 0;  // string ids are 16-bit
  int length = LoadStringA(instance_, static_cast<UINT>(number), buffer, static_cast<int>(size));
  return length > 0 ? static_cast<size_t>(length) : 0;
}

}  // namespace corvanth

// The operator's notices: fetched, read up to kNoticeLimit bytes (never the
// whole of a longer file), decoded and cleaned, then shown in the notice box.
#include <cstring>
#include <string>
#include <string_view>

#include "client/operator_text.h"
#include "client/patch_client.h"
#include "archive/byte_source.h"

namespace corvanth {

void PatchClient::showNoticeFile(const char* name) {
  fetchWebFile(name, kNoticeFileLimit);  // a failed fetch leaves an earlier copy serving
  FileByteSource notice(env_);
  if (!notice.openRead(name)) return;  // the box keeps its text
  const uint32_t size = notice.size();
  const uint32_t taken = size > kNoticeLimit ? static_cast<uint32_t>(kNoticeLimit) : size;
  const uint8_t* bytes = notice.read(0, taken);
  if (bytes == nullptr) return;
  std::string_view raw(reinterpret_cast<const char*>(bytes), taken);
  // A zero byte ends the shown text, as it ends a control's text.
  const size_t zero = raw.find('\0');
  const bool cut = zero == std::string_view::npos && size > taken;
  if (zero != std::string_view::npos) raw = raw.substr(0, zero);
  std::string text = withoutControls(decodeOperatorText(raw, messageCache_.language()));
  notice.close();
  if (cut) {
    log("notice %s: %u bytes, only the first %u shown", name, size, taken);
    text += "\n\n";
    text += message(49);
  }
  noticeBox_.setText(text.c_str());
}

}  // namespace corvanth

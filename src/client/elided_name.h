// A long name shortened in its middle, so that the line it stands in fits
// and what follows it (the sizes of a transfer) stays in view.
#ifndef CORVANTH_CLIENT_ELIDED_NAME_H_
#define CORVANTH_CLIENT_ELIDED_NAME_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvanth {

// name (UTF-8) with all but keep of its characters replaced by one "…" in
// the middle: the first half of keep from its start, the rest from its end.
// name itself when it has at most keep characters.
std::string elideMiddle(std::string_view name, size_t keep);

// The line line(name) when it fits; otherwise line(elideMiddle(name, keep))
// for the largest keep that fits, down to the bare "…".
std::string lineWithElidedName(std::string_view name,
                               const std::function<std::string(const std::string&)>& line,
                               const std::function<bool(const std::string&)>& fits);

}  // namespace corvanth

#endif  // CORVANTH_CLIENT_ELIDED_NAME_H_

// Escaping names for HTTP URLs.
#ifndef CORVANTH_NET_URL_PATH_H_
#define CORVANTH_NET_URL_PATH_H_

#include <string>

namespace corvanth {

// Escapes what may not stand in a URL path; '/' separates as usual.
std::string escapeUrlPath(const std::string& text);

}  // namespace corvanth

#endif  // CORVANTH_NET_URL_PATH_H_

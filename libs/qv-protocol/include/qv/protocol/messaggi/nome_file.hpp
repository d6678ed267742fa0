#pragma once
// The name of a received file, cleaned for display.

#include <string>
#include <string_view>

namespace qv::protocol {

inline constexpr std::size_t kMaxFileNameBytes = 200;
inline constexpr std::string_view kDefaultFileName = "allegato";

// For showing a name only: the result may still begin with dots or be a device name,
// so it is not fit to be joined to a folder path as it is.
std::string clean_file_name(std::string_view name);

}  // namespace qv::protocol

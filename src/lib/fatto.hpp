#pragma once

#include <expected>
#include <string>

namespace qv::desktop {

// Nothing, or the failure's text.
using Fatto = std::expected<void, std::string>;

}  // namespace qv::desktop

#pragma once
// Cleaning of texts that other people will see.

#include <optional>
#include <string>
#include <string_view>

namespace qv::regole {

// White space runs become one blank; invisible characters, bidirectional and other controls
// are dropped; at most four combining marks stay after a base character; both ends are
// trimmed. Nothing when no visible character is left. Bytes that are not UTF-8 are dropped.
std::optional<std::string> clean_visible_text(std::string_view text);

}  // namespace qv::regole

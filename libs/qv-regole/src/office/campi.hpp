#pragma once
// Shared by the package and field-code checks.

#include <string>
#include <string_view>

namespace qv::regole::detail {

// "https://", "http://" or "mailto:".
bool begins_with_allowed_link(std::string_view text);
// The field code gathered from one Word part, its letters lower-cased in ASCII.
std::string gather_field_code(std::string_view text);
// Whether every HYPERLINK, INCLUDETEXT and INCLUDEPICTURE field of a lower-cased code
// points at a web or mail link (or at a place in the same document).
bool field_targets_allowed(std::string_view code);

}  // namespace qv::regole::detail

#pragma once
// The documents of Windows toasts, kept as pure builders so that both kinds can be checked
// anywhere; the notifications here go through the freedesktop service instead.

#include <cstddef>
#include <string>
#include <string_view>

#include "sistema/notifiche.hpp"

namespace qv::desktop {

// At most the first `n` characters of `testo`, with &, <, >, " and ' escaped (each counts as one).
std::string xml_escape_cut(std::string_view testo, std::size_t n);
// At most the first `n` characters of `testo`.
std::string cut_text(std::string_view testo, std::size_t n);

std::string message_toast_xml(const TestoNotifica& testo);
std::string call_toast_xml(std::string_view nome, bool video);

}  // namespace qv::desktop

#pragma once
// The reply of a command: {"ok": value}, or the error object of a Guaio.

#include <string>
#include <string_view>

#include "nucleo/guaio.hpp"

namespace qv::desktop {

std::string reply_ok(std::string_view json_del_valore);
std::string reply_ok_text(std::string_view testo);
std::string reply_error(const Guaio& guaio);

}  // namespace qv::desktop

#pragma once
// The replies of the commands carried here, in qv-varco's form: {"ok": value}, or the error object.

#include <string_view>

#include "nucleo/guaio.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::desktop {

protocol::json::Value ok_reply(protocol::json::Value valore);
protocol::json::Value ok_reply_text(std::string_view testo);
protocol::json::Value guaio_reply(const Guaio& guaio);

}  // namespace qv::desktop

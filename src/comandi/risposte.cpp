/*
 * Hands a command's value, a copy of a text, or an error as the unexpected side to the qv-varco
 * reply builders.
 */
#include "comandi/risposte.hpp"

#include <string>

namespace qv::desktop {
namespace json = protocol::json;

json::Value ok_reply(json::Value valore) { return varco::reply_json(std::move(valore)); }

json::Value ok_reply_text(std::string_view testo) { return varco::reply_json_string(std::string(testo)); }

json::Value guaio_reply(const Guaio& guaio) { return varco::reply_json(std::unexpected(guaio)); }

}  // namespace qv::desktop

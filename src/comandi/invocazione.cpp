#include "comandi/invocazione.hpp"

#include "qv/protocol/json.hpp"

namespace qv::desktop {

void Invocazione::rispondi(Risposta risposta) {
  auto uno = std::move(canale);
  if (uno) uno->rispondi(callback, errore, std::move(risposta));
}

Corpo corpo_from_json_text(std::string_view testo) {
  auto valore = protocol::json::parse_value(testo, protocol::json::ValueForm::Parsed);
  if (!valore) return protocol::json::Value{protocol::json::Value::Object{}};
  return std::move(*valore);
}

}  // namespace qv::desktop

#include "comandi/risposte.hpp"

namespace qv::desktop {
namespace json = protocol::json;

json::Value ok_reply(json::Value valore) {
  json::Value risposta;
  auto& membri = risposta.data.emplace<json::Value::Object>();
  membri.push_back(json::Member{"ok", std::move(valore)});
  return risposta;
}

json::Value ok_reply_text(std::string_view testo) { return ok_reply(json::Value{std::string(testo)}); }

json::Value guaio_reply(const Guaio& guaio) {
  json::Value dettagli{json::Value::Array{}};
  if (guaio.dettagli) std::get<json::Value::Array>(dettagli.data).push_back(json::Value{*guaio.dettagli});
  json::Value risposta;
  auto& membri = risposta.data.emplace<json::Value::Object>();
  membri.push_back(json::Member{"code", json::Value{guaio.codice}});
  membri.push_back(json::Member{"dettagli", std::move(dettagli)});
  membri.push_back(json::Member{"error", json::Value{guaio.testo}});
  return risposta;
}

}  // namespace qv::desktop

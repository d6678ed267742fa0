/*
 * Turns an invite into the reply the interface draws. link_quadretto makes the web link, encodes
 * it at level M and puts the link, the caller's flag and the drawing from quadretto_json into one
 * object. A link the encoder refuses, or an object that refuses its values, becomes an error
 * reply.
 */
#include "comandi/quadretto_del_link.hpp"

#include <limits>
#include <string>

#include "comandi/dispatcher.hpp"
#include "comandi/risposte.hpp"
#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop {
namespace json = protocol::json;

json::Value quadretto_json(const regole::QrCode& qr) {
  json::Value::Array righe;
  for (const auto& riga : qr.moduli) {
    std::string linea;
    // A dark module is '1', so a row of dark, light, dark reads "101".
    for (const bool scuro : riga) linea += scuro ? '1' : '0';
    righe.push_back(json::Value{std::move(linea)});
  }
  // A row count beyond 32 bits is given as 0 rather than cut to its low bits.
  const auto lato = qr.moduli.size() > std::numeric_limits<std::uint32_t>::max() ? 0 : qr.moduli.size();
  // Rows of "0" and "1" are always text an object takes.
  varco::Oggetto quadretto;
  quadretto.u64("lato", lato).put("righe", json::Value{std::move(righe)});
  return *std::move(quadretto).take();
}

json::Value link_quadretto(std::string_view invito, bool chiave_dell_account) {
  std::string link = protocol::link_to_web_url(invito);
  const auto qr = regole::encode_qr(link, regole::LivelloQr::M);
  if (!qr) return error_reply("il link non sta in un quadretto");
  varco::Oggetto risposta;
  risposta.flag("chiave_dell_account", chiave_dell_account).text("link", link).put("quadretto", quadretto_json(*qr));
  auto valore = std::move(risposta).take();
  if (!valore) return error_reply(valore.error());
  return ok_reply(std::move(*valore));
}

}  // namespace qv::desktop

/*
 * Handles the test controls around an account's recovery sheet. Two of them parse a JSON body with
 * leggi and return its error response as it stands; the other two read query arguments. After that
 * check each makes one call on Stato, which does the work, and turns a failure into a 409 or 404.
 */
#include "prova_del_foglio.hpp"

#include <charconv>

#include "comune.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/fiducia/device_list.hpp"

namespace qv::servizio {

Risposta registra_account_proprio(Stato& stato, const Richiesta& r) {
  const auto nome = r.parametro("utente");
  if (!nome || nome->empty()) return rifiuto(400, "richiesta_illeggibile", "serve il nome utente");
  auto elenco = leggi<protocol::SignedDeviceList>(r.corpo);
  if (!elenco) return elenco.error();
  // This must come before front(), which is undefined on an empty list.
  if (elenco->devices.empty()) return rifiuto(400, "richiesta_illeggibile", "un elenco senza dispositivi");
  // The key is copied out first, because the next line moves the list away.
  const Key32 chiave = elenco->devices.front().identity.verifying;
  if (auto ok = stato.crea_account({std::move(*elenco), chiave, *nome}); !ok) {
    return rifiuto(409, "account_non_creato", ok.error());
  }
  return vuoto();
}

Risposta prolunga_la_catena(Stato& stato, const Richiesta& r) {
  auto atto = leggi<protocol::AttoCatena>(r.corpo);
  if (!atto) return atto.error();
  // A copy, since the act is moved in the same call that takes its address, and the order in which
  // arguments are evaluated is not fixed.
  const protocol::IdentityAddress indirizzo = atto->address;
  if (auto ok = stato.prolunga_catena(indirizzo, {std::move(*atto)}); !ok) {
    return rifiuto(409, "catena_atto_rifiutato", ok.error());
  }
  return vuoto();
}

Risposta emetti_un_buono(Stato& stato, const Richiesta& r) {
  const auto custode = r.parametro("custode").value_or("");
  unsigned numero = 0;
  const auto letto = std::from_chars(custode.data(), custode.data() + custode.size(), numero);
  const auto pseudonimo = r.parametro("pseudonimo");
  const auto sessione = r.parametro("sessione");
  // The pointer check refuses trailing text, so "2x" fails although 2 was read. The limit of 2
  // also makes the cast to one byte below lossless. `sessione` must be hex for 32 bytes.
  if (letto.ec != std::errc() || letto.ptr != custode.data() + custode.size() || numero > 2 || !pseudonimo ||
      !sessione || !from_hex_fixed<32>(*sessione)) {
    return rifiuto(400, "richiesta_illeggibile", "servono il custode, lo pseudonimo e la chiave da legare");
  }
  // The expiry is an absolute time on the state's clock, in milliseconds.
  return come_json(stato.emetti_buono(static_cast<std::uint8_t>(numero), *pseudonimo, *sessione,
                                      stato.ora_ms() + 3'600'000));
}

Risposta dai_il_deposito(const Stato& stato, const Richiesta& r) {
  const auto indirizzo = protocol::parse_address(r.parametro("indirizzo").value_or(""));
  if (!indirizzo) return rifiuto(400, "richiesta_illeggibile", "serve l'indirizzo dell'account");
  const auto deposito = stato.ultimo_deposito(*indirizzo);
  if (!deposito) return rifiuto(404, "nessun_deposito", "l'account non ha ancora ruotato la sua chiave");
  // The bytes go out raw, under a binary content type, with no JSON around them.
  return {200, std::string(as_text(*deposito)), "application/octet-stream"};
}

}  // namespace qv::servizio

// The claims of group epochs: one change per group and epoch, bound to the commit and to the
// next epoch's delivery token by their digests; the tokens registered per epoch; and the two
// comparisons a member makes before it applies a change it received.
#include <fmt/format.h>

#include "comune.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/gruppi/transizione.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::servizio {
namespace {

// Of the token as hex; a text that is not hex is hashed as it stands.
std::string digest_of_token(std::string_view token) {
  if (const auto bytes = from_hex(token)) return to_hex(crypto::sha256(*bytes));
  return to_hex(crypto::sha256(as_bytes(token)));
}

Risposta esito(std::string_view valore) { return {200, fmt::format(R"({{"esito":"{}"}})", valore)}; }

}  // namespace

Risposta rivendica_epoca(Dati& d, const Richiesta& r) {
  if (!r.intestazione("x-qv-idempotenza")) {
    return rifiuto(400, "idempotenza_mancante", "la rivendicazione di un'epoca vuole una chiave di idempotenza");
  }
  auto corpo = leggi<protocol::GroupEpochRequest>(r.corpo);
  if (!corpo) return corpo.error();
  if (!corpo->commit_digest || !from_hex_fixed<32>(*corpo->commit_digest) || !from_hex_fixed<32>(corpo->next_digest)) {
    return rifiuto(400, "richiesta_illeggibile", "impronte mancanti o malformate");
  }
  auto [it, nuovo] = d.gruppi.try_emplace(corpo->group_id);
  GruppoServito& gruppo = it->second;
  if (nuovo) gruppo.epoca = corpo->from_epoch;
  if (corpo->from_epoch != gruppo.epoca) {
    return rifiuto(409, "epoca_superata", fmt::format("il gruppo e all'epoca {}", gruppo.epoca));
  }
  // Membership in the epoch: its token, when one was registered for it.
  if (const auto g = gruppo.gettoni.find(corpo->from_epoch);
      g != gruppo.gettoni.end() && g->second != digest_of_token(corpo->token)) {
    return rifiuto(403, "gettone_sbagliato", "il gettone non e quello dell'epoca");
  }
  gruppo.cambi[corpo->from_epoch] = {corpo->commit_digest};
  gruppo.gettoni[corpo->from_epoch + 1] = corpo->next_digest;
  gruppo.epoca = corpo->from_epoch + 1;
  return come_json(protocol::GroupEpochResponse{gruppo.epoca});
}

Risposta gettone_di_gruppo(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::GroupTokenRequest>(r.corpo);
  if (!corpo) return corpo.error();
  auto& gettoni = d.gruppi[corpo->group_id].gettoni;
  const auto [it, nuovo] = gettoni.try_emplace(corpo->epoch, digest_of_token(corpo->token));
  return come_json(protocol::GroupTokenResponse{it->second});
}

Risposta confronta_commit(Dati& d, const Richiesta& r, const std::optional<std::string>& scelto) {
  auto corpo = leggi<protocol::GroupCommitConfrontoRequest>(r.corpo);
  if (!corpo) return corpo.error();
  if (scelto) return esito(*scelto);
  const auto g = d.gruppi.find(corpo->group_id);
  if (g == d.gruppi.end()) return esito("assente");
  const auto c = g->second.cambi.find(corpo->epoch);
  if (c == g->second.cambi.end()) return esito("assente");
  if (!c->second.commit_digest) return esito("senza_impronta");
  return esito(*c->second.commit_digest == corpo->commit_digest ? "corrisponde" : "diverso");
}

Risposta confronta_gettone(Dati& d, const Richiesta& r, const std::optional<std::string>& scelto) {
  auto corpo = leggi<protocol::GroupTokenConfrontoRequest>(r.corpo);
  if (!corpo) return corpo.error();
  if (scelto) return esito(*scelto);
  const auto g = d.gruppi.find(corpo->group_id);
  if (g == d.gruppi.end()) return esito("assente");
  const auto t = g->second.gettoni.find(corpo->epoch);
  if (t == g->second.gettoni.end()) return esito("assente");
  return esito(t->second == digest_of_token(corpo->token) ? "corrisponde" : "diverso");
}

}  // namespace qv::servizio

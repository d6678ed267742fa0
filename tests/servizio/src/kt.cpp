// The transparency log's endpoints.
#include <charconv>

#include "comune.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::servizio {
namespace {

// Accepts the text only if all of it is a decimal number that fits 64 bits: "12" gives 12, while
// "12x", "-1", " 12" and an overflowing value give none.
std::optional<std::uint64_t> numero(const std::optional<std::string>& testo) {
  if (!testo || testo->empty()) return std::nullopt;
  std::uint64_t out = 0;
  const auto [fine, errore] = std::from_chars(testo->data(), testo->data() + testo->size(), out);
  if (errore != std::errc() || fine != testo->data() + testo->size()) return std::nullopt;
  return out;
}

// Flips one bit of the first hash, which is enough to make the path lead to another root. An empty
// path, as in a tree of one leaf, stays as it is.
void guasta(std::vector<Digest32>& cammino) {
  if (!cammino.empty()) cammino.front()[0] ^= 0x01;
}

}  // namespace

Risposta teste_kt(Dati& d) { return come_json(d.kt.teste()); }

Risposta storia_kt(Dati& d, const Richiesta& r, Vista vista, bool prova_sbagliata) {
  protocol::KtLabel etichetta;
  // aci takes precedence over the name in the header, and a malformed one is refused instead of
  // falling back to it.
  if (const auto aci = r.parametro("aci")) {
    const auto id = Uuid::parse(*aci);
    if (!id) return rifiuto(400, "richiesta_illeggibile", "aci non valido");
    etichetta = {protocol::KtLabel::Aci{*id}};
  } else if (const auto nome = r.intestazione("x-qv-utente")) {
    etichetta = protocol::kt_username_label(*nome);
  } else {
    return rifiuto(400, "richiesta_illeggibile", "manca l'account");
  }
  protocol::KtHistoryResponse out;
  out.label = etichetta;
  out.entries = d.kt.storia(vista, etichetta);
  // Root, size and proofs must come from the same view, or the proofs would not lead to this root.
  out.root = to_hex(d.kt.radice(vista));
  out.size = d.kt.dimensione(vista);
  std::vector<protocol::InclusionProof> prove;
  for (const auto& [indice, voce] : out.entries) {
    prove.push_back(d.kt.inclusione(vista, indice));
    if (prova_sbagliata) guasta(prove.back().path);
  }
  out.prove = std::move(prove);
  // A lookup by name carries no chain acts, even if the account has some.
  if (const auto* aci = std::get_if<protocol::KtLabel::Aci>(&etichetta.value)) {
    if (const AccountServito* account = d.guarda_aci(aci->aci); account && !account->atti.empty()) out.atti = account->atti;
  }
  return come_json(out);
}

Risposta consistenza_kt(Dati& d, const Richiesta& r, Vista vista, bool prova_sbagliata) {
  const auto vecchia = numero(r.parametro("old_size"));
  if (!vecchia) return rifiuto(400, "richiesta_illeggibile", "old_size mancante o non numerico");
  // Unlike old_size, a missing or unreadable new_size is no error: it stands for the view's
  // present size.
  const std::uint64_t nuova = numero(r.parametro("new_size")).value_or(d.kt.dimensione(vista));
  auto prova = d.kt.consistenza(vista, *vecchia, nuova);
  if (!prova) return rifiuto(400, "dimensioni_incoerenti", "dimensioni fuori dal registro");
  if (prova_sbagliata) guasta(prova->path);
  // The root is the one at the proof's new size, which may be smaller than the present log.
  return come_json(protocol::KtConsistencyResponse{std::move(*prova), to_hex(d.kt.radice(vista, nuova))});
}

}  // namespace qv::servizio

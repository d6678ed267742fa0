#include "prova.hpp"

#include <charconv>

#include "qv/crypto/random.hpp"

namespace qv::servizio {
namespace {

unsigned numero(const Richiesta& r, std::string_view chiave, unsigned altrimenti) {
  const auto testo = r.parametro(chiave);
  if (!testo) return altrimenti;
  unsigned out = altrimenti;
  std::from_chars(testo->data(), testo->data() + testo->size(), out);
  return out;
}

bool acceso(const Richiesta& r, std::string_view chiave) { return r.parametro(chiave).value_or("1") != "0"; }

// The split view: the first `comuni` entries, then one entry that binds the label to a key
// nobody holds.
Risposta dividi(Stato& stato, const Richiesta& r) {
  const auto aci = r.parametro("aci");
  const auto id = aci ? Uuid::parse(*aci) : std::nullopt;
  if (!id) return rifiuto(400, "richiesta_illeggibile", "serve l'aci dell'account da falsare");
  protocol::LogEntry falsa{{}, {protocol::KtLabel::Aci{*id}}, stato.ora_ms()};
  system_random().fill(falsa.identity);
  stato.dividi_registro(numero(r, "comuni", static_cast<unsigned>(stato.dimensione_registro())), {falsa});
  return {200, "{}"};
}

}  // namespace

Risposta gestisci_prova(Stato& stato, const Richiesta& r) {
  if (r.metodo != "POST") return rifiuto(405, "metodo", "i controlli si danno con POST");
  auto& c = stato.controlli();
  const std::string& p = r.percorso;
  if (p == "/prova/ritarda") {
    c.ritarda(std::chrono::milliseconds(numero(r, "ms", 1000)), numero(r, "richieste", 1));
  } else if (p == "/prova/chiudi") {
    c.chiudi(numero(r, "richieste", 1));
  } else if (p == "/prova/imponi") {
    c.imponi({r.parametro("prefisso").value_or(""), numero(r, "stato", 503), r.parametro("codice").value_or(""),
              r.parametro("testo").value_or(""), numero(r, "volte", 1)});
  } else if (p == "/prova/rifiuta-ws") {
    c.rifiuta_ws(numero(r, "volte", 1));
  } else if (p == "/prova/prova-sbagliata") {
    c.prova_sbagliata(acceso(r, "attiva"));
  } else if (p == "/prova/elenco-scaduto") {
    c.elenco_scaduto(acceso(r, "attivo"));
  } else if (p == "/prova/congela-auditori") {
    c.congela_auditori(acceso(r, "attivo"));
  } else if (p == "/prova/dividi") {
    return dividi(stato, r);
  } else if (p == "/prova/azzera") {
    c.azzera();
  } else {
    return rifiuto(404, "sconosciuto", "controllo sconosciuto");
  }
  return {200, "{}"};
}

}  // namespace qv::servizio

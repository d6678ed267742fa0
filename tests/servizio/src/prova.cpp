/*
 * Answers the POST requests that let a test steer the service. gestisci_prova matches the path and
 * either sets a switch on Controlli or Stato and answers an empty JSON object, or hands over to a
 * helper that builds its own response. Helpers read query arguments through parametro, numero and
 * acceso. Test accounts go through PrimiDiProva, which keeps a PrimoDispositivo for each user name
 * and lets one request at a time use them; its errors come up as text and leave as 409 responses.
 */
#include "prova.hpp"

#include "aggiornamenti.hpp"

#include <charconv>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "comune.hpp"
#include "consegna_dei_guasti.hpp"
#include "prova_del_foglio.hpp"
#include "qv/crypto/base64.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"

namespace qv::servizio {
namespace {

// The fault envelopes received so far, each with the headers it came with; the mailbox is then
// empty.
Risposta hand_over_fault_envelopes(Stato& stato) {
  ConsegnaDeiGuasti consegna;
  for (auto& busta : stato.guasti().consegna()) {
    // Base64 lets a body of arbitrary bytes travel inside a JSON string.
    BustaConsegnata b{base64_encode(as_bytes(busta.corpo)), {}};
    for (auto& [nome, valore] : busta.intestazioni) b.intestazioni.push_back({nome, valore});
    consegna.buste.push_back(std::move(b));
  }
  return {200, protocol::json::to_json(consegna)};
}

// The requests handled so far whose path begins with the prefix, as "METHOD path?query", in
// order; the controls' own are among them.
Risposta requests_seen(const Controlli& c, std::string_view prefisso) {
  std::vector<std::string> viste;
  for (auto& vista : c.viste()) {
    // The path starts after the first space: "POST /prova/viste" has it at 4, so the comparison
    // begins at 5. An empty prefix matches every request.
    if (std::string_view(vista).substr(vista.find(' ') + 1).starts_with(prefisso)) viste.push_back(vista);
  }
  return come_json(viste);
}

// How many message frames senders handed in for that device of the user's account.
Risposta messages_taken(const Stato& stato, const Richiesta& r) {
  const auto dispositivo = Uuid::parse(r.parametro("dispositivo").value_or(""));
  if (!dispositivo) return rifiuto(400, "richiesta_illeggibile", "serve il dispositivo");
  // A missing user name is looked up as the empty string, so it ends in the state's answer and not
  // in the 400 above.
  const auto presi = stato.messaggi_presi(r.parametro("utente").value_or(""), *dispositivo);
  if (!presi) return rifiuto(404, "sconosciuto", "nessun account con questo nome utente");
  return come_json(*presi);
}

// How many frames wait for the ack of that device of the user's account.
Risposta waiting_for_ack(const Stato& stato, const Richiesta& r) {
  const auto dispositivo = Uuid::parse(r.parametro("dispositivo").value_or(""));
  if (!dispositivo) return rifiuto(400, "richiesta_illeggibile", "serve il dispositivo");
  // The same lookup as in messages_taken, but it counts what is still waiting and not all that was
  // handed in.
  const auto in_attesa = stato.in_casella(r.parametro("utente").value_or(""), *dispositivo);
  if (!in_attesa) return rifiuto(404, "sconosciuto", "nessun account con questo nome utente");
  return come_json(*in_attesa);
}

// The declared sizes of every blob this run took, in the order of their ids.
Risposta blobs_ever_held(const Stato& stato) {
  std::vector<std::uint64_t> byte;
  for (const auto& [id, n] : stato.blob_mai_tenuti()) byte.push_back(n);
  return come_json(byte);
}

// Reads a decimal argument, with a fallback when it is absent, does not start with a number or
// does not fit N, since from_chars then leaves out untouched. With a fallback of 1000, "250" gives
// 250 and "abc" gives 1000. Digits followed by other text count up to that text. type_identity_t
// keeps the fallback from deciding N, so a plain 0 still yields unsigned unless the caller names
// another type.
template <class N = unsigned>
N numero(const Richiesta& r, std::string_view chiave, std::type_identity_t<N> altrimenti) {
  const auto testo = r.parametro(chiave);
  if (!testo) return altrimenti;
  N out = altrimenti;
  std::from_chars(testo->data(), testo->data() + testo->size(), out);
  return out;
}

// A switch is on unless its argument is exactly "0": leaving it out turns the control on, and so
// does "false".
bool acceso(const Richiesta& r, std::string_view chiave) { return r.parametro(chiave).value_or("1") != "0"; }

// The split view: the first `comuni` entries, then one entry that binds the label to a key
// nobody holds.
Risposta dividi(Stato& stato, const Richiesta& r) {
  const auto aci = r.parametro("aci");
  const auto id = aci ? Uuid::parse(*aci) : std::nullopt;
  if (!id) return rifiuto(400, "richiesta_illeggibile", "serve l'aci dell'account da falsare");
  protocol::LogEntry falsa{{}, {protocol::KtLabel::Aci{*id}}, stato.ora_ms()};
  system_random().fill(falsa.identity);
  // Without `comuni` the default is the log's present size, so the false entry follows everything
  // recorded so far. With comuni=3 on a log of five, it stands at index 3 in place of the real
  // fourth entry.
  stato.dividi_registro(numero(r, "comuni", static_cast<unsigned>(stato.dimensione_registro())), {falsa});
  return {200, "{}"};
}

Risposta crea_account(Stato& stato, const Richiesta& r) {
  const auto nome = r.parametro("utente");
  if (!nome || nome->empty()) return rifiuto(400, "richiesta_illeggibile", "serve il nome utente");
  auto indirizzo = stato.primi_di_prova().crea(*nome);
  // Every failure in crea gets this status, whether the name was taken or a publication was
  // refused; the text tells them apart.
  if (!indirizzo) return rifiuto(409, "account_non_creato", indirizzo.error());
  return come_json(*indirizzo);
}

// Enough for a desktop of a thousand chats, and a bound on one request's work.
constexpr unsigned kMassimoInBlocco = 10'000;

// Accounts named prefix0 ... prefix<N-1>, each made as /prova/account makes one; their invites,
// in that order, for a client to take them as contacts.
Risposta crea_account_in_blocco(Stato& stato, const Richiesta& r) {
  const auto prefisso = r.parametro("prefisso");
  const unsigned quanti = numero(r, "quanti", 0);
  // An absent, unreadable or overflowing `quanti` has become 0 through the fallback, so this one
  // test refuses it too.
  if (!prefisso || prefisso->empty() || quanti == 0 || quanti > kMassimoInBlocco) {
    return rifiuto(400, "richiesta_illeggibile", fmt::format("servono il prefisso e da 1 a {} account", kMassimoInBlocco));
  }
  std::vector<std::string> inviti;
  inviti.reserve(quanti);
  for (unsigned i = 0; i < quanti; ++i) {
    const std::string nome = fmt::format("{}{}", *prefisso, i);
    // The batch is not undone on failure. If the prefix is "u" and u1 already exists, u0 is made
    // and stays, and the answer is 409 without any invites.
    if (auto fatto = stato.primi_di_prova().crea(nome); !fatto) return rifiuto(409, "account_non_creato", fatto.error());
    auto invito = stato.primi_di_prova().invito(nome);
    if (!invito) return rifiuto(409, "account_non_creato", invito.error());
    inviti.push_back(std::move(*invito));
  }
  return come_json(inviti);
}

Risposta collega(Stato& stato, const Richiesta& r) {
  const auto nome = r.parametro("utente");
  const auto codice = r.parametro("codice");
  if (!nome || !codice) return rifiuto(400, "richiesta_illeggibile", "servono il nome utente e il codice");
  auto id = stato.primi_di_prova().collega(*nome, *codice);
  // An unknown account, an unreadable code and a refused device list all end here with their own
  // text.
  if (!id) return rifiuto(409, "collegamento_non_fatto", id.error());
  return come_json(id->text());
}

// The account's primary leaves it: its linked devices are all it has.
Risposta revoca_il_primo(Stato& stato, const Richiesta& r) {
  const auto nome = r.parametro("utente");
  if (!nome) return rifiuto(400, "richiesta_illeggibile", "serve il nome utente");
  if (auto ok = stato.primi_di_prova().revoca_il_primo(*nome); !ok) return rifiuto(409, "revoca_non_fatta", ok.error());
  return vuoto();
}

Risposta firma_capacita(Stato& stato, const Richiesta& r) {
  const auto nome = r.parametro("utente");
  const auto dispositivo = Uuid::parse(r.parametro("dispositivo").value_or(""));
  if (!nome || !dispositivo) return rifiuto(400, "richiesta_illeggibile", "servono il nome utente e il dispositivo");
  // The type is named so that all 64 bits can be given; with the default unsigned, a larger value
  // would not fit and would turn into the fallback. An absent argument signs 0.
  auto ok = stato.primi_di_prova().firma_capacita(*nome, *dispositivo, numero<std::uint64_t>(r, "capacita", 0));
  if (!ok) return rifiuto(409, "capacita_non_firmate", ok.error());
  return {200, "{}"};
}

// The KeyPackage in the body is served for the device in place of what it published.
Risposta scegli_pacchetto(Stato& stato, const Richiesta& r) {
  const auto aci = Uuid::parse(r.parametro("aci").value_or(""));
  const auto device = Uuid::parse(r.parametro("dispositivo").value_or(""));
  // The body is passed on as it came, so an empty one is the one fault in it caught here.
  if (!aci || !device || r.corpo.empty()) {
    return rifiuto(400, "richiesta_illeggibile", "servono l'aci, il dispositivo e il pacchetto");
  }
  if (!stato.scegli_pacchetto_di_gruppo(*aci, *device, r.corpo)) {
    return rifiuto(404, "sconosciuto", "nessun dispositivo cosi");
  }
  return {200, "{}"};
}

}  // namespace

// Builds the primary, then publishes its prekeys and its access digest, all under the lock, so two
// requests for one name can't both get past the check on the map.
std::expected<std::string, std::string> PrimiDiProva::crea(const std::string& nome_utente) {
  std::lock_guard l(m_);
  if (primi_.contains(nome_utente)) return std::unexpected("account gia' creato: " + nome_utente);
  std::unique_ptr<PrimoDispositivo> primo;
  // The constructor reports a refused registration by throwing; here it becomes the same kind of
  // error text as the other steps give.
  try {
    primo = std::make_unique<PrimoDispositivo>(stato_, nome_utente);
  } catch (const std::runtime_error& e) {
    return std::unexpected(e.what());
  }
  // The map entry comes after both publications, so every primary that the other methods find has
  // its keys and access digest in place.
  if (auto ok = primo->pubblica_prechiavi(20); !ok) return std::unexpected(ok.error());
  if (auto ok = primo->pubblica_accesso(); !ok) return std::unexpected(ok.error());
  // The address must be read before the next line moves the pointer into the map.
  auto testo = protocol::address_to_text(primo->indirizzo());
  primi_.emplace(nome_utente, std::move(primo));
  return testo;
}

std::expected<std::string, std::string> PrimiDiProva::invito(const std::string& nome_utente) {
  std::lock_guard l(m_);
  const auto it = primi_.find(nome_utente);
  if (it == primi_.end()) return std::unexpected("nessun account di prova " + nome_utente);
  // The reference stays good for the whole call, because the lock is held until the invite's text
  // is built.
  const PrimoDispositivo& primo = *it->second;
  return protocol::invite_to_text({primo.indirizzo(), primo.identita(), nome_utente, "", 0, std::nullopt});
}

// The lock lasts through the device's whole list change. Without it two requests could sign
// different lists from the same epoch.
std::expected<Uuid, std::string> PrimiDiProva::collega(const std::string& nome_utente, std::string_view codice) {
  std::lock_guard l(m_);
  const auto it = primi_.find(nome_utente);
  if (it == primi_.end()) return std::unexpected("nessun account di prova " + nome_utente);
  return it->second->collega(codice);
}

// The primary stays in the map after its revocation, so its name remains taken and later calls
// still reach it.
std::expected<void, std::string> PrimiDiProva::revoca_il_primo(const std::string& nome_utente) {
  std::lock_guard l(m_);
  const auto it = primi_.find(nome_utente);
  if (it == primi_.end()) return std::unexpected("nessun account di prova " + nome_utente);
  return it->second->revoca_se_stesso();
}

std::expected<void, std::string> PrimiDiProva::firma_capacita(const std::string& nome_utente, const Uuid& dispositivo,
                                                             std::uint64_t capacita) {
  std::lock_guard l(m_);
  const auto it = primi_.find(nome_utente);
  if (it == primi_.end()) return std::unexpected("nessun account di prova " + nome_utente);
  return it->second->firma_capacita(dispositivo, capacita);
}

// Paths are compared whole, so a trailing slash or an unknown name ends in the 404. Branches that
// don't return share the empty object at the end; a new control with something to report must
// return its own response.
Risposta gestisci_prova(Stato& stato, const Richiesta& r) {
  if (r.metodo != "POST") return rifiuto(405, "metodo", "i controlli si danno con POST");
  auto& c = stato.controlli();
  const std::string& p = r.percorso;
  if (p == "/prova/ritarda") {
    // With no arguments one request is delayed by 1000 ms.
    c.ritarda(std::chrono::milliseconds(numero(r, "ms", 1000)), numero(r, "richieste", 1));
  } else if (p == "/prova/chiudi") {
    c.chiudi(numero(r, "richieste", 1));
  } else if (p == "/prova/imponi") {
    // With no arguments the prefix is empty, the status 503 and the count 1.
    c.imponi({r.parametro("prefisso").value_or(""), numero(r, "stato", 503), r.parametro("codice").value_or(""),
              r.parametro("testo").value_or(""), numero(r, "volte", 1)});
  } else if (p == "/prova/rifiuta-ws") {
    c.rifiuta_ws(numero(r, "volte", 1));
  } else if (p == "/prova/rompi-ws") {
    const auto modo = r.parametro("modo").value_or("errore");
    // An unknown mode is refused before the control is touched; leaving it out means "errore".
    if (modo != "errore" && modo != "fine") return rifiuto(400, "richiesta_illeggibile", "modo: errore o fine");
    c.rompi_ws_dopo_il_backlog(modo == "fine" ? RotturaWs::Fine : RotturaWs::Errore);
  } else if (p == "/prova/prova-sbagliata") {
    c.prova_sbagliata(acceso(r, "attiva"));
  } else if (p == "/prova/elenco-scaduto") {
    c.elenco_scaduto(acceso(r, "attivo"));
  } else if (p == "/prova/congela-auditori") {
    c.congela_auditori(acceso(r, "attivo"));
  } else if (p == "/prova/ice-durata") {
    const auto secondi = r.parametro("secondi");
    // Leaving out `secondi` passes nullopt, which differs from secondi=0. The argument's presence
    // is tested first because numero alone would give 0 for both.
    c.durata_ice(secondi ? std::optional(numero<std::uint64_t>(r, "secondi", 0)) : std::nullopt);
  } else if (p == "/prova/ice-guasta") {
    c.credenziale_ice_guasta(acceso(r, "attiva"));
  } else if (p == "/prova/dividi") {
    return dividi(stato, r);
  } else if (p == "/prova/account") {
    return crea_account(stato, r);
  } else if (p == "/prova/account-in-blocco") {
    return crea_account_in_blocco(stato, r);
  } else if (p == "/prova/collega") {
    return collega(stato, r);
  } else if (p == "/prova/account-proprio") {
    return registra_account_proprio(stato, r);
  } else if (p == "/prova/catena") {
    return prolunga_la_catena(stato, r);
  } else if (p == "/prova/buono") {
    return emetti_un_buono(stato, r);
  } else if (p == "/prova/deposito") {
    return dai_il_deposito(stato, r);
  } else if (p == "/prova/revoca-primo") {
    return revoca_il_primo(stato, r);
  } else if (p == "/prova/capacita") {
    return firma_capacita(stato, r);
  } else if (p == "/prova/elenco-falsificato") {
    c.elenco_falsificato(acceso(r, "attivo"));
  } else if (p == "/prova/perdi-capacita") {
    c.capacita_perse(acceso(r, "attivo"));
  } else if (p == "/prova/falsa-la-prossima") {
    c.falsa_la_prossima();
  } else if (p == "/prova/rifiuta-a-caso") {
    // The fallback is 0 percent, unlike the switches read through acceso, which turn on when their
    // argument is absent.
    c.rifiuta_a_caso(numero(r, "percento", 0));
  } else if (p == "/prova/aggiornamento") {
    return imposta_sito_degli_aggiornamenti(c, r);
  } else if (p == "/prova/perdi-risposte") {
    c.perdi_risposte(r.parametro("prefisso").value_or(""), numero(r, "richieste", 1));
  } else if (p == "/prova/esito-confronto") {
    const auto confronto = r.parametro("confronto").value_or("");
    if (confronto != "commit" && confronto != "token") return rifiuto(400, "richiesta_illeggibile", "confronto: commit o token");
    // `esito` is passed on as an optional, so leaving it out reaches the control as nullopt and
    // not as an empty string.
    c.scegli_esito(confronto, r.parametro("esito"));
  } else if (p == "/prova/trattieni-consegne") {
    stato.trattieni_consegne(acceso(r, "attivo"));
  } else if (p == "/prova/dimentica-idempotenza") {
    stato.dimentica_idempotenza();
  } else if (p == "/prova/pacchetto-di-gruppo") {
    return scegli_pacchetto(stato, r);
  } else if (p == "/prova/guasti") {
    return hand_over_fault_envelopes(stato);
  } else if (p == "/prova/viste") {
    return requests_seen(c, r.parametro("prefisso").value_or(""));
  } else if (p == "/prova/messaggi-presi") {
    return messages_taken(stato, r);
  } else if (p == "/prova/in-casella") {
    return waiting_for_ack(stato, r);
  } else if (p == "/prova/blob-mai-tenuti") {
    return blobs_ever_held(stato);
  } else if (p == "/prova/altera-blob") {
    stato.altera_blob_chiusi();
  } else if (p == "/prova/trattieni") {
    c.trattieni(r.parametro("prefisso").value_or(""));
  } else if (p == "/prova/trattieni-risposte") {
    c.trattieni_risposte(r.parametro("suffisso").value_or(""));
  } else if (p == "/prova/trattenute") {
    return {200, std::to_string(c.trattenute())};
  } else if (p == "/prova/azzera") {
    c.azzera();
  } else {
    return rifiuto(404, "sconosciuto", "controllo sconosciuto");
  }
  return {200, "{}"};
}

}  // namespace qv::servizio

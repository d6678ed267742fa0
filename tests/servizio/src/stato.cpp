/*
 * Holds the service's data and answers its requests. gestisci passes a request through the test
 * controls, tries the read-only routes under the plain lock, and otherwise runs instrada under a
 * Modifica, replaying the stored answer when an idempotency key repeats. Dati does the lookups,
 * and trova marks the accounts it hands out so that the archive, when there is one, gets their
 * changes. catena_con and prolunga_catena keep an account's chain of acts in step with the key
 * log. The other Stato methods let the surrounding program seed, inspect or disturb the same data.
 */
#include "qv/servizio/stato.hpp"

#include <chrono>

#include "aggiornamenti.hpp"
#include "comune.hpp"
#include "istantanea.hpp"
#include "prova.hpp"
#include "corpi.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/ristretto.hpp"
#include "qv/protocol/fiducia/identita.hpp"
#include "qv/protocol/fiducia/kt.hpp"
#include "qv/servizio/elenco_nomi.hpp"
#include "qv/servizio/sessione_ws.hpp"

namespace qv::servizio {
namespace {

std::uint64_t orologio_di_sistema() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Fills in what the caller left out: the system clock, a random voucher key and two random auditor
// keys. It has to run before Dati is built, whose constructor dereferences chiave_dei_buoni and
// whose time comes from orologio_ms.
Impostazioni completa(Impostazioni imp) {
  if (!imp.orologio_ms) imp.orologio_ms = orologio_di_sistema;
  if (!imp.chiave_dei_buoni) {
    SecretKey32 chiave;
    system_random().fill(chiave.mut());
    imp.chiave_dei_buoni = chiave;
  }
  if (imp.auditori.empty()) {
    for (int i = 0; i < 2; ++i) {
      SecretKey32 chiave;
      system_random().fill(chiave.mut());
      imp.auditori.push_back(chiave);
    }
  }
  return imp;
}

// What a reused idempotency key must match: the same request, byte for byte.
std::string impronta(const Richiesta& r) {
  // The body goes in as a hash, which keeps the stored text short whatever the request's size. A
  // POST to /v1/keys without a query gives "POST /v1/keys? " and 64 hex digits.
  return r.metodo + " " + r.percorso + "?" + r.query + " " + to_hex(crypto::sha256(as_bytes(r.corpo)));
}

// The one path segment after `prefisso` and before `suffisso`, when the path has that shape.
std::optional<std::string> segmento(std::string_view percorso, std::string_view prefisso, std::string_view suffisso) {
  if (!percorso.starts_with(prefisso) || !percorso.ends_with(suffisso)) return std::nullopt;
  // The +1 demands a segment of at least one character, and the sum stops prefix and suffix from
  // sharing a slash. "/v1/blobs/pezzo" passes both tests above with prefix "/v1/blobs/" and suffix
  // "/pezzo", but its 15 characters are fewer than 10 + 6 + 1; without this line the length below
  // would wrap around. "/v1/blobs/ab/pezzo" has 18 and yields "ab".
  if (percorso.size() < prefisso.size() + suffisso.size() + 1) return std::nullopt;
  const std::string_view id = percorso.substr(prefisso.size(), percorso.size() - prefisso.size() - suffisso.size());
  // Needed above all with an empty suffix, where "/v1/blobs/ab/fine" would otherwise give
  // "ab/fine" as an id.
  if (id.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(id);
}

Risposta salute() { return {200, R"({"attivo":true})"}; }

Risposta elenco_dei_nomi(const Dati& d, bool scaduto) {
  // Works on a copy, so the expired variant never touches the stored list. Signing comes after the
  // dates are changed: the client gets a correctly signed list whose only defect is its age. At
  // ora_s = 1000000 it was issued at 827200 and ended at 913600.
  protocol::ElencoDeiNomi elenco = d.elenco;
  if (scaduto) {
    const std::uint64_t ora_s = d.ora() / 1000;
    elenco.emesso = ora_s - 2 * 86400;
    elenco.scade = ora_s - 86400;
  }
  const Bytes firmato = firma_elenco(elenco, d.radici);
  return {200, std::string(as_text(firmato)), "application/octet-stream"};
}

Risposta policy(const Dati& d, const Richiesta& r) {
  const auto realm = r.parametro("realm");
  if (!realm) return rifiuto(400, "richiesta_illeggibile", "manca il realm");
  const auto it = d.policy.find(*realm);
  if (it == d.policy.end()) return rifiuto(404, "policy_sconosciuta", "nessuna policy per questo realm");
  // The text was already made into JSON by imposta_policy, under the realm's text form, and goes
  // out as it is.
  return {200, it->second};
}

// The routes that only read. Served under the state's lock alone, they skip the snapshot that a
// change is found and written by: a sender reads the contact's device list before each message.
std::optional<Risposta> instrada_in_lettura(const Dati& d, const Richiesta& r, const Controlli& c) {
  // An empty result means "not a read route", not an error: the caller goes on to instrada. Routes
  // added here get a const Dati and must not change anything, because nothing done under the plain
  // lock is written to the archive.
  if (r.metodo != "GET") return std::nullopt;
  const std::string& p = r.percorso;
  if (p == "/v1/health") return salute();
  if (auto sito = servi_aggiornamenti(c, r)) return sito;
  if (p == "/v1/identita/elenco") return elenco_dei_nomi(d, c.elenco_scaduto());
  if (p == "/v1/policy") return policy(d, r);
  if (p == "/v1/devices") return leggi_elenco(d, r, c.elenco_falsificato());
  return std::nullopt;
}

// Finds the route by trying the conditions in order, and the first match answers. The read routes
// are tried again here because a request with an idempotency key skips the earlier attempt in
// gestisci_dopo_la_spia. Paths that match nothing end in the 404 at the bottom, as do known paths
// with a method not listed, except /v1/devices.
Risposta instrada(Dati& d, const Richiesta& r, Vista vista, const Controlli& c) {
  if (auto letta = instrada_in_lettura(d, r, c)) return *std::move(letta);
  const std::string& p = r.percorso;
  const bool get = r.metodo == "GET";
  const bool post = r.metodo == "POST";
  // GET has already been answered by instrada_in_lettura, so a method other than POST is refused
  // here.
  if (p == "/v1/devices") return post ? pubblica_elenco(d, r, c.capacita_perse()) : rifiuto(405, "metodo", "metodo non ammesso");
  if (post && p == "/v1/keys") return carica_chiavi(d, r);
  if (get && (p == "/v1/keys" || segmento(p, "/v1/keys/", ""))) return dai_chiavi(d, r, vista, c);
  if (post && p == "/v1/access") return pubblica_accesso(d, r);
  if (post && p == "/v1/sealed") return invia_sigillata(d, r, c.prendi_falsa());
  if (post && p == "/v1/collegamento/ritira") {
    return c.ritiro_in_array() ? ritiro_in_array(ritira_collegamento(d, r)) : ritira_collegamento(d, r);
  }
  if (post && p == "/v1/collegamento/stato") return stato_collegamento(d, r);
  if (post && p == "/v1/devices/accessi") return accessi_dispositivi(d, r);
  // The last argument says whether the auditors observe the log entries that a rotation adds;
  // while they are frozen it is false.
  if (post && p == "/v1/rientro") return rientra(d, r, !c.auditori_congelati());
  if (post && p == "/v2/recovery/custodi") return annuncia_custodi(d, r);
  if (post && p == "/v1/custode/iscrivi") return iscrivi_al_custode(d, r);
  if (post && p == "/v1/custode/valuta") return valuta_dal_custode(d, r);
  if (post && p == "/v1/custode/ritira") return ritira_dal_custode(d, r);
  if (post && p == "/v1/access/invito") return registra_invito(d, r);
  if (post && p == "/v1/access/invito/stato") return stato_invito(d, r);
  if (post && p == "/v1/access/invito/revoca") return revoca_invito(d, r);
  if (post && p == "/v1/access/invito/usa") return usa_invito(d, r);
  if (post && p == "/v1/invito/dettato") return deposita_dettato(d, r);
  if (post && p == "/v1/invito/dettato/valuta") return valuta_dettato(d, r);
  if (post && p == "/v1/segnalazioni") return segnala(d, r);
  if (post && p == "/v1/porte") return emetti_porta(d, r);
  if (post && p == "/v1/porte/ritira") return ritira_porte(d, r);
  if (post && p == "/v1/porte/richieste") return richieste_della_porta(d, r);
  if (post && p == "/v1/account/solo-con-permesso") return solo_con_permesso(d, r);
  if (post && p == "/v1/permessi/togli") return togli_permessi(d, r);
  if (post && p == "/v1/porta/usa") return usa_porta(d, r);
  if (post && p == "/v1/groups/token") return gettone_di_gruppo(d, r);
  if (post && p == "/v1/groups/epoch") return rivendica_epoca(d, r);
  if (post && p == "/v1/groups/commit/confronto") return confronta_commit(d, r, c.esito_del_confronto("commit"));
  if (post && p == "/v1/groups/token/confronto") return confronta_gettone(d, r, c.esito_del_confronto("token"));
  if (get && p == "/v1/ice") return configurazione_ice(d, r, c);
  if (get && p == "/v1/groups/keypackages/-/tutti") return reclama_pacchetti(d, r);
  if (post && p == "/v1/groups/keypackages") return pubblica_pacchetti(d, r);
  if (get && p == "/v1/kt/sth") return teste_kt(d);
  if (get && p == "/v1/kt/history") return storia_kt(d, r, vista, c.prova_sbagliata());
  if (get && p == "/v1/kt/consistency") return consistenza_kt(d, r, vista, c.prova_sbagliata());
  if (post && p == "/v1/blobs") return carica_blob(d, r);
  if (post && p == "/v1/blobs/apertura") return apri_blob(d, r);
  // Must stay ahead of the plain PUT route for the same path below, which would otherwise take the
  // request and leave the configured cuts unused.
  if (const auto id = segmento(p, "/v1/blobs/", "/pezzo"); id && r.metodo == "PUT" && c.ha_tagli()) {
    return pezzo_tagliato(d, r, *id, c);
  }
  if (const auto id = segmento(p, "/v1/blobs/", "/pezzo"); id && get) return pezzo_da_scaricare(d, r, *id);
  if (const auto id = segmento(p, "/v1/blobs/", "/pezzo"); id && r.metodo == "PUT") return pezzo_di_blob(d, r, *id);
  if (const auto id = segmento(p, "/v1/blobs/", "/fine"); id && post) return chiudi_blob(d, r, *id);
  if (const auto id = segmento(p, "/v1/blobs/", "/annulla"); id && post) return annulla_blob(d, r, *id);
  if (const auto id = segmento(p, "/v1/blobs/", "/cancella"); id && post) return cancella_blob(d, r, *id);
  if (const auto id = segmento(p, "/v1/blobs/", ""); id && get) return scarica_blob(d, *id);
  return rifiuto(404, "sconosciuto", "percorso sconosciuto");
}

}  // namespace

// imp is filled first, and the log and the voucher key are then read from it, so imp has to stay
// declared ahead of them. The settings must have been through completa.
Dati::Dati(Impostazioni impostazioni, std::uint64_t ora)
    : imp(std::move(impostazioni)), kt(imp.auditori, ora), chiave_dei_buoni(*imp.chiave_dei_buoni) {
  for (auto& custode : custodi) {
    // 64 random bytes are reduced to a scalar instead of 32, which makes the bias of the modular
    // reduction negligible.
    Secret<64> largo;
    system_random().fill(largo.mut());
    custode.chiave = crypto::ristretto_scalar_reduce(largo);
  }
}

AccountServito* Dati::trova(const protocol::IdentityAddress& indirizzo) {
  const auto it = account.find(indirizzo);
  if (it == account.end()) return nullptr;
  // The caller gets a pointer it can write through, so the account counts as changed from the
  // lookup on, whether or not it is modified. Without an archive nothing would consume the marks,
  // so none are kept.
  if (archivio) account_cambiati.insert(indirizzo);
  return &it->second;
}

// Leaves the account unmarked, for work on mailboxes alone. A change to other account fields made
// through this pointer would not be noted for the archive; use trova for those.
AccountServito* Dati::trova_per_la_casella(const protocol::IdentityAddress& indirizzo) {
  const auto it = account.find(indirizzo);
  return it == account.end() ? nullptr : &it->second;
}

AccountServito* Dati::trova_nome(std::string_view nome) {
  const AccountServito* a = guarda_nome(nome);
  // The second lookup through trova is what sets the changed mark; guarda_nome alone finds the
  // account without it.
  return a ? trova(a->indirizzo) : nullptr;
}

AccountServito* Dati::trova_aci(const Uuid& aci) {
  const AccountServito* a = guarda_aci(aci);
  return a ? trova(a->indirizzo) : nullptr;
}

const AccountServito* Dati::guarda_nome(std::string_view nome) const {
  const auto it = per_nome.find(std::string(nome));
  if (it == per_nome.end()) return nullptr;
  // A name is looked up as `trova` does: one whose account is gone finds nothing.
  const auto a = account.find(it->second);
  return a == account.end() ? nullptr : &a->second;
}

const AccountServito* Dati::guarda_aci(const Uuid& aci) const {
  // A linear scan, since accounts are keyed by the full address and not by aci alone; the cost
  // grows with the number of accounts.
  for (const auto& [indirizzo, a] : account) {
    if (indirizzo.aci == aci) return &a;
  }
  return nullptr;
}

// The counter moves on after use: at 7 it returns "m7" and the next call "m8". It does no locking
// itself, so callers must already hold the state.
std::string Dati::nuovo_messaggio() { return "m" + std::to_string(prossimo_messaggio++); }

// Returns null both for an unknown id and for a device that is listed but no longer active. The
// pointer reaches into the account's list and dies when that list is replaced, as rientra does.
const protocol::DeviceEntry* dispositivo_attivo(const AccountServito& account, const Uuid& id) {
  for (const auto& e : account.elenco.devices) {
    if (e.id == id && e.active()) return &e;
  }
  return nullptr;
}

bool firmato_da_un_dispositivo(const AccountServito& account, ByteView testo, const Sig64& firma) {
  for (const auto& e : account.elenco.devices) {
    if (e.active() && firma_valida(e.identity.verifying, testo, firma)) return true;
  }
  return false;
}

Stato::Stato(Impostazioni impostazioni) {
  // Completed first, because the next line already calls the clock.
  impostazioni = completa(std::move(impostazioni));
  const std::uint64_t ora = impostazioni.orologio_ms();
  std::optional<Archivio> archivio;
  if (impostazioni.archivio) {
    // Opened before the settings are moved into Dati. A failure here throws before any state
    // exists.
    auto aperto = Archivio::apri(*impostazioni.archivio);
    if (!aperto) throw std::runtime_error(aperto.error());
    archivio.emplace(std::move(*aperto));
  }
  d_ = std::make_unique<Dati>(std::move(impostazioni), ora);
  primi_ = std::make_unique<PrimiDiProva>(*this);
  if (!archivio) return;
  // Attached only now, after Dati and PrimiDiProva are built, so that trova sets no changed marks
  // while they are being set up. From here on the data is restored from what the file held.
  d_->archivio.emplace(std::move(*archivio));
  const Istantanea& letta = d_->archivio->letta();
  if (auto ok = ripristina(*d_, letta); !ok) {
    throw std::runtime_error("archivio del servizio illeggibile: " + *d_->imp.archivio + ": " + ok.error());
  }
  for (const auto& [chiave, valore] : letta) {
    // Records what the file already contains, so that later saves can be compared with it. The
    // kinds that are written at every change need no such record and are left out.
    if (!scritta_a_ogni_cambio(chiave.first)) d_->scritta.emplace(chiave, valore);
  }
  // A new file gets the keys at once, so that the log's heads verify after a restart.
  Modifica l(*d_);
}

Stato::~Stato() = default;

void Stato::trattieni_consegne(bool trattieni) {
  Modifica l(*d_);
  d_->consegne_trattenute = trattieni;
  // When deliveries resume, connected devices receive their held frames in the order they are
  // stored. Held frames of a device without a session are dropped here; at its next login
  // autentica sends what its mailbox contains.
  if (trattieni) return;
  for (auto& [indirizzo, account] : d_->account) {
    for (auto& [id, dispositivo] : account.dispositivi) {
      if (dispositivo.presa) {
        for (const auto& frame : dispositivo.trattenuti) dispositivo.presa->invia(frame);
      }
      dispositivo.trattenuti.clear();
    }
  }
}

void Stato::dimentica_idempotenza() {
  Modifica l(*d_);
  d_->dimentica_risposte();
}

std::map<std::string, std::uint64_t> Stato::blob_mai_tenuti() const {
  std::lock_guard l(d_->m);
  return d_->blob_mai_tenuti;
}

void Stato::altera_blob_chiusi() {
  Modifica l(*d_);
  for (auto& [id, b] : d_->blob) {
    // Touches blobs whose upload token is empty and that have some data. Inverting the last byte,
    // 0x0f to 0xf0, changes the content but not the length; a second call restores it.
    if (b.gettone.empty() && !b.dati.empty()) b.dati.back() = static_cast<std::uint8_t>(~b.dati.back());
  }
}

std::uint64_t Stato::byte_salvati() const {
  std::lock_guard l(d_->m);
  return d_->byte_salvati;
}

std::uint64_t Stato::ora_ms() const { return d_->ora(); }

Risposta Stato::gestisci(const Richiesta& r, Vista vista) {
  controlli_.osserva(r, false);
  // The controls see the request twice, before and after it is handled, including when the answer
  // is a forced one or comes from the idempotency store.
  Risposta out = gestisci_dopo_la_spia(r, vista);
  controlli_.osserva(r, true);
  return out;
}

Risposta Stato::gestisci_dopo_la_spia(const Richiesta& r, Vista vista) {
  controlli_.annota(r);
  // A forced answer wins over everything that follows: no route runs and nothing is stored under
  // the request's idempotency key.
  if (auto imposta = controlli_.prendi_stato(r.percorso)) return *imposta;
  // The maker's mailbox keeps nothing of the accounts' state.
  if (r.percorso == kPercorsoDeiGuastiServito) return guasti_.ricevi(r);
  const auto chiave = r.intestazione("x-qv-idempotenza");
  if (!chiave) {
    // The braces release the lock before the Modifica below is built. Requests with a key skip
    // this shortcut, because their answers have to be remembered.
    std::lock_guard l(d_->m);
    if (auto letta = instrada_in_lettura(*d_, r, controlli_)) return *std::move(letta);
  }
  Modifica l(*d_);
  if (!chiave) return instrada(*d_, r, vista, controlli_);
  const std::string firma = impronta(r);
  // Old answers are trimmed before the lookup, so one that is due to go is not replayed.
  d_->sfronda_risposte();
  // A repeat of the same request gets the stored answer and the route does not run again. The same
  // key with another method, path, query or body gets 422 and leaves the stored answer alone. The
  // Modifica lives from this lookup to the store, so two equal requests arriving together do not
  // both run.
  if (const auto it = d_->idempotenza.find(std::string(*chiave)); it != d_->idempotenza.end()) {
    if (it->second.impronta != firma) {
      return rifiuto(422, "idempotenza_altra_richiesta", "questo identificativo e gia servito a un'altra richiesta");
    }
    return it->second.risposta;
  }
  Risposta out = instrada(*d_, r, vista, controlli_);
  // A failure of the service's own may be retried under the same key; every other answer is final.
  if (out.stato < 500) d_->ricorda(std::string(*chiave), Ricordata{firma, out});
  return out;
}

std::expected<void, std::string> Stato::crea_account(const NuovoAccount& nuovo) {
  if (auto ok = protocol::verify_device_list(nuovo.elenco, nuovo.chiave_account); !ok) return std::unexpected(ok.error().text());
  Modifica l(*d_);
  const auto& indirizzo = nuovo.elenco.address;
  // Both refusals come before the first log entry is added, so a rejected registration leaves no
  // trace in the log.
  if (d_->account.contains(indirizzo)) return std::unexpected("account gia registrato");
  if (nuovo.nome_utente && d_->per_nome.contains(*nuovo.nome_utente)) return std::unexpected("nome utente gia preso");
  AccountServito account{indirizzo, nuovo.chiave_account, nuovo.nome_utente, nuovo.elenco, {}, {}, 0, {}};
  // Gives each listed device an empty record, ready for its prekeys and mailbox.
  for (const auto& e : nuovo.elenco.devices) account.dispositivi.try_emplace(e.id);
  const std::uint64_t ora = d_->ora();
  const bool osservata = !controlli_.auditori_congelati();
  // The log gets the key under the account's aci and, if there is a username, under that too, with
  // the same time. catena_con later takes the first aci entry as the start of the chain.
  d_->kt.aggiungi({nuovo.chiave_account, {protocol::KtLabel::Aci{indirizzo.aci}}, ora}, ora, osservata);
  if (nuovo.nome_utente) {
    d_->kt.aggiungi({nuovo.chiave_account, protocol::kt_username_label(*nuovo.nome_utente), ora}, ora, osservata);
    d_->per_nome.emplace(*nuovo.nome_utente, indirizzo);
  }
  d_->account.emplace(indirizzo, std::move(account));
  // Marked by hand, because a new account did not come from trova.
  if (d_->archivio) d_->account_cambiati.insert(indirizzo);
  return {};
}

// Checks the account's stored acts followed by the given ones, starting from the first key the log
// holds for its aci, and returns the resulting chain state without changing anything. With no new
// acts it gives the present state, which is how annuncia_custodi learns the reserve key.
std::expected<protocol::StatoCatena, std::string> catena_con(Dati& d, const AccountServito& account,
                                                             std::span<const protocol::AttoCatena> atti) {
  const auto storia = d.kt.storia(Vista::Principale, protocol::KtLabel{protocol::KtLabel::Aci{account.indirizzo.aci}});
  if (storia.empty()) return std::unexpected("account senza voci nel registro");
  std::vector<protocol::AttoCatena> tutti = account.atti;
  tutti.insert(tutti.end(), atti.begin(), atti.end());
  auto catena = protocol::verify_account_chain(account.indirizzo, storia.front().second.identity, tutti, d.ora());
  if (!catena) return std::unexpected(catena.error().text());
  return std::move(*catena);
}

std::expected<void, std::string> prolunga_catena(Dati& d, AccountServito& account, std::vector<protocol::AttoCatena> atti,
                                                 bool osservata) {
  // The whole extended chain is verified before the log or the account is touched, so a rejected
  // act changes neither.
  auto catena = catena_con(d, account, atti);
  if (!catena) return std::unexpected(catena.error());
  const protocol::KtLabel aci{protocol::KtLabel::Aci{account.indirizzo.aci}};
  std::vector<Key32> registrate;
  for (const auto& [indice, voce] : d.kt.storia(Vista::Principale, aci)) {
    // Consecutive entries with the same key count once, which makes this list comparable by
    // position with the chain's key history.
    if (registrate.empty() || registrate.back() != voce.identity) registrate.push_back(voce.identity);
  }
  const std::uint64_t ora = d.ora();
  // Adds just the keys the log lacks. If the log holds K0, K0, K1 and the chain's history is K0,
  // K1, K2, registrate has two keys and the loop starts at index 2, adding K2. Acts that leave the
  // key unchanged add no entry.
  for (std::size_t i = registrate.size(); i < catena->key_history.size(); ++i) {
    const Key32& chiave = catena->key_history[i];
    d.kt.aggiungi({chiave, aci, ora}, ora, osservata);
    if (account.nome_utente) d.kt.aggiungi({chiave, protocol::kt_username_label(*account.nome_utente), ora}, ora, osservata);
  }
  account.chiave = catena->current_key;
  account.atti.insert(account.atti.end(), atti.begin(), atti.end());
  return {};
}

std::expected<void, std::string> Stato::prolunga_catena(const protocol::IdentityAddress& indirizzo,
                                                       std::vector<protocol::AttoCatena> atti) {
  Modifica l(*d_);
  AccountServito* account = d_->trova(indirizzo);
  if (!account) return std::unexpected("account sconosciuto");
  // The qualified name is required: inside this method a plain prolunga_catena would find the
  // member, not the free function.
  return ::qv::servizio::prolunga_catena(*d_, *account, std::move(atti), !controlli_.auditori_congelati());
}

void Stato::imponi_elenco(const protocol::SignedDeviceList& elenco) {
  Modifica l(*d_);
  // Puts the list in place with no check of signature or epoch, unlike rientra. An unknown address
  // is ignored.
  if (AccountServito* account = d_->trova(elenco.address)) account->elenco = elenco;
}

void Stato::concedi_permessi(const protocol::IdentityAddress& account, const std::vector<std::string>& digests) {
  Modifica l(*d_);
  // Creates the first-contact record when there is none, even for an address without an account;
  // afterwards solo_con_permesso returns a value for it.
  d_->primo_contatto[account].permessi.insert(digests.begin(), digests.end());
}

std::optional<bool> Stato::solo_con_permesso(const protocol::IdentityAddress& account) const {
  std::lock_guard l(d_->m);
  const auto it = d_->primo_contatto.find(account);
  if (it == d_->primo_contatto.end()) return std::nullopt;
  return it->second.solo_con_permesso;
}

std::optional<PrechiaviTenute> Stato::prechiavi_tenute(const protocol::IdentityAddress& account,
                                                      const Uuid& device) const {
  std::lock_guard l(d_->m);
  const AccountServito* a = d_->trova(account);
  if (!a) return std::nullopt;
  const auto it = a->dispositivi.find(device);
  // An unknown device yields nothing, which a caller can tell apart from a known device whose
  // one-time keys have run out and count 0.
  if (it == a->dispositivi.end()) return std::nullopt;
  const auto& t = it->second;
  PrechiaviTenute out{t.una_volta.size(), t.kem_una_volta.size(), std::nullopt, std::nullopt};
  if (t.firmata) out.firmata = t.firmata->id;
  if (t.kem_riserva) out.kem_riserva = t.kem_riserva->id;
  return out;
}

std::optional<AccessoPubblicato> Stato::accesso_pubblicato(const protocol::IdentityAddress& account) const {
  std::lock_guard l(d_->m);
  const AccountServito* a = d_->trova(account);
  if (!a || !a->accesso) return std::nullopt;
  return AccessoPubblicato{a->accesso->digest, a->accesso->chiave, a->accesso->epoca};
}

std::optional<Bytes> Stato::ultimo_deposito(const protocol::IdentityAddress& account) const {
  std::lock_guard l(d_->m);
  const AccountServito* a = d_->trova(account);
  if (!a) return std::nullopt;
  return a->ultimo_deposito;
}

void Stato::deposita_pacchetti(const protocol::IdentityAddress& membro, std::vector<std::string> pacchetti) {
  Modifica l(*d_);
  if (AccountServito* account = d_->trova(membro)) {
    account->pacchetti.insert(account->pacchetti.end(), pacchetti.begin(), pacchetti.end());
  }
}

void Stato::imposta_elenco(protocol::ElencoDeiNomi elenco, std::vector<SecretKey32> radici) {
  // Takes the lock without a Modifica: the list is supplied anew by Servizio at each start, so
  // this call does not save it.
  std::lock_guard l(d_->m);
  d_->elenco = std::move(elenco);
  d_->radici = std::move(radici);
}

void Stato::deposita(const std::string& casella, std::string busta) {
  Modifica l(*d_);
  d_->caselle[casella] = std::move(busta);
  // A new envelope replaces the one in the same box and sets its phase back to InAttesa, whatever
  // it was before.
  d_->fasi_collegamento[casella] = protocol::StatoCollegamento::InAttesa;
}

void Stato::imposta_collegamento(const std::string& casella, protocol::StatoCollegamento fase) {
  Modifica l(*d_);
  d_->fasi_collegamento[casella] = fase;
}

void Stato::annota_accesso(const protocol::AccessoDispositivo& accesso) {
  Modifica l(*d_);
  d_->accessi[accesso.device] = accesso;
}

void Stato::imposta_policy(const protocol::TenantPolicy& p, const Key32& chiave_tenant) {
  Modifica l(*d_);
  d_->policy[protocol::realm_text(p.realm)] = protocol::json::to_json(protocol::Memorizzata{p, chiave_tenant});
}

void Stato::dividi_registro(std::uint64_t comuni, std::vector<protocol::LogEntry> altre) {
  std::lock_guard l(d_->m);
  d_->kt.dividi(comuni, std::move(altre));
}

std::vector<Key32> Stato::chiavi_auditori() const {
  std::lock_guard l(d_->m);
  return d_->kt.chiavi_auditori();
}

std::optional<Bytes> Stato::blob_tenuto(const std::string& id) const {
  std::lock_guard l(d_->m);
  const auto it = d_->blob.find(id);
  if (it == d_->blob.end()) return std::nullopt;
  return it->second.dati;
}

std::size_t Stato::blob_tenuti() const {
  std::lock_guard l(d_->m);
  return d_->blob.size();
}

std::vector<std::string> Stato::casella_di(const protocol::IdentityAddress& indirizzo, const Uuid& dispositivo) const {
  std::lock_guard l(d_->m);
  std::vector<std::string> out;
  const AccountServito* account = d_->trova(indirizzo);
  if (!account) return out;
  if (const auto it = account->dispositivi.find(dispositivo); it != account->dispositivi.end()) {
    for (const auto& [id, frame] : it->second.casella) out.push_back(frame);
  }
  return out;
}

std::optional<std::uint64_t> Stato::in_casella(std::string_view nome_utente, const Uuid& dispositivo) const {
  std::lock_guard l(d_->m);
  const AccountServito* account = d_->guarda_nome(nome_utente);
  if (!account) return std::nullopt;
  const auto it = account->dispositivi.find(dispositivo);
  // Zero covers both an empty mailbox and a device without a record; an unknown username gives no
  // value at all.
  return it == account->dispositivi.end() ? 0 : it->second.casella.size();
}

std::uint64_t Stato::pong_mandati() const {
  std::lock_guard l(d_->m);
  return d_->pong_mandati;
}

std::optional<std::uint64_t> Stato::messaggi_presi(std::string_view nome_utente, const Uuid& dispositivo) const {
  std::lock_guard l(d_->m);
  const AccountServito* account = d_->guarda_nome(nome_utente);
  if (!account) return std::nullopt;
  const auto it = d_->messaggi_presi.find({account->indirizzo, dispositivo});
  return it == d_->messaggi_presi.end() ? 0 : it->second;
}

std::uint64_t Stato::dimensione_registro() const {
  std::lock_guard l(d_->m);
  return d_->kt.dimensione(Vista::Principale);
}

Digest32 Stato::radice_registro(std::uint64_t n) const {
  std::lock_guard l(d_->m);
  return d_->kt.radice(Vista::Principale, n);
}

std::optional<std::string> Stato::tenuto(const std::string& nome) const {
  std::lock_guard l(d_->m);
  const auto it = d_->tenuti.find(nome);
  if (it == d_->tenuti.end()) return std::nullopt;
  return it->second;
}

void Stato::tieni(const std::string& nome, std::string valore) {
  Modifica l(*d_);
  // Without an archive the value is dropped, so tenuto finds nothing and Servizio makes a fresh
  // identity at each start.
  if (d_->archivio) d_->tenuti[nome] = std::move(valore);
}

}  // namespace qv::servizio

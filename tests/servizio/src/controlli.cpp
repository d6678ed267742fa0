/*
 * Holds the faults and odd behaviours a test switches on, and hands them to the service while it
 * answers requests and websocket links. One mutex guards all the state, so tests and request
 * threads may call in at the same time. Some settings are plain flags that stay until changed;
 * others are counters or single-use values that the prendi methods consume as they report them.
 * Callbacks are copied under the lock and run outside it. azzera ends every setting and clears the
 * recorded requests.
 */
#include "qv/servizio/controlli.hpp"

#include <utility>

#include "qv/crypto/random.hpp"

namespace qv::servizio {
namespace {

// Nearly even over 0 to 99: the bias of 65,536 values taken modulo 100 is below 0.1 %.
unsigned estrazione() {
  const auto due = system_random().array<2>();
  // The first byte is the high one: bytes 1 and 44 give 300, which modulo 100 is 0.
  return static_cast<unsigned>(due[0]) << 8 | due[1];
}

}  // namespace

// A new call replaces the wait and the count left from the last one, and a count of 0 ends the
// delays.
void Controlli::ritarda(std::chrono::milliseconds attesa, unsigned richieste) {
  std::lock_guard l(m_);
  attesa_ = attesa;
  da_ritardare_ = richieste;
}

void Controlli::ritarda_ws(std::chrono::milliseconds attesa, unsigned frame) {
  std::lock_guard l(m_);
  attesa_ws_ = attesa;
  ws_da_ritardare_ = frame;
}

void Controlli::chiudi(unsigned richieste) {
  std::lock_guard l(m_);
  da_chiudere_ = richieste;
}

// Imposed answers queue up in order; prendi_stato uses the first whose prefix matches, so an
// earlier one hides a later one for the same path.
void Controlli::imponi(StatoImposto stato) {
  std::lock_guard l(m_);
  imposti_.push_back(std::move(stato));
}

// The draw runs from 0 to 99 and is refused when below this number: 0 refuses nothing, 30 refuses
// the draws 0 to 29, and 100 refuses every request that reaches the draw.
void Controlli::rifiuta_a_caso(unsigned percento) {
  std::lock_guard l(m_);
  percento_rifiutato_ = percento;
}

void Controlli::falsa_la_prossima() {
  std::lock_guard l(m_);
  da_falsare_ = true;
}

bool Controlli::prendi_falsa() const {
  std::lock_guard l(m_);
  // Reading and clearing in one step under the lock gives the forgery to a single caller, even
  // when several requests arrive together.
  return std::exchange(da_falsare_, false);
}

void Controlli::rifiuta_ws(unsigned volte) {
  std::lock_guard l(m_);
  ws_da_rifiutare_ = volte;
}

void Controlli::prova_sbagliata(bool attiva) {
  std::lock_guard l(m_);
  prova_sbagliata_ = attiva;
}

void Controlli::elenco_scaduto(bool attivo) {
  std::lock_guard l(m_);
  elenco_scaduto_ = attivo;
}

void Controlli::spia(std::function<void(const Richiesta&, bool)> spia) {
  std::lock_guard l(m_);
  spia_ = std::move(spia);
}

// The spy is copied and called with the lock released, so it may itself call methods of this class
// without waiting on its own thread. A call already under way can thus still run after the spy is
// replaced.
void Controlli::osserva(const Richiesta& r, bool gestita) const {
  std::function<void(const Richiesta&, bool)> spia;
  {
    std::lock_guard l(m_);
    spia = spia_;
  }
  if (spia) spia(r, gestita);
}

void Controlli::ritocca_chiavi(std::function<void(protocol::KeyBundleResponse&)> ritocco) {
  std::lock_guard l(m_);
  ritocco_ = std::move(ritocco);
}

void Controlli::congela_auditori(bool attivo) {
  std::lock_guard l(m_);
  auditori_congelati_ = attivo;
}

// The reason is used by one link only: prendi_chiusura_ws empties it as it hands it over.
void Controlli::chiudi_ws_dopo_il_backlog(std::string motivo) {
  std::lock_guard l(m_);
  chiusura_ws_ = std::move(motivo);
}

void Controlli::rompi_ws_dopo_il_backlog(RotturaWs modo) {
  std::lock_guard l(m_);
  rottura_ws_ = modo;
}

void Controlli::muto(bool attivo) {
  std::lock_guard l(m_);
  muto_ = attivo;
}

void Controlli::elenco_falsificato(bool attivo) {
  std::lock_guard l(m_);
  elenco_falsificato_ = attivo;
}

void Controlli::capacita_perse(bool attivo) {
  std::lock_guard l(m_);
  capacita_perse_ = attivo;
}

bool Controlli::capacita_perse() const {
  std::lock_guard l(m_);
  return capacita_perse_;
}

void Controlli::ritiro_in_array(bool attivo) {
  std::lock_guard l(m_);
  ritiro_in_array_ = attivo;
}

void Controlli::sito_degli_aggiornamenti(SitoDegliAggiornamenti sito) {
  std::lock_guard l(m_);
  sito_ = std::move(sito);
}

std::optional<SitoDegliAggiornamenti> Controlli::sito_degli_aggiornamenti() const {
  std::lock_guard l(m_);
  return sito_;
}

void Controlli::durata_ice(std::optional<std::uint64_t> secondi) {
  std::lock_guard l(m_);
  durata_ice_ = secondi;
}

void Controlli::credenziale_ice_guasta(bool attiva) {
  std::lock_guard l(m_);
  credenziale_ice_guasta_ = attiva;
}

std::optional<std::uint64_t> Controlli::durata_ice() const {
  std::lock_guard l(m_);
  return durata_ice_;
}

bool Controlli::credenziale_ice_guasta() const {
  std::lock_guard l(m_);
  return credenziale_ice_guasta_;
}

// Everything is reset under one lock, so no request sees half of the old settings. The delays and
// the prefix of lost answers keep their last values, which are not read while their counters are
// 0.
void Controlli::azzera() {
  std::lock_guard l(m_);
  durata_ice_.reset();
  credenziale_ice_guasta_ = false;
  sito_.reset();
  ritiro_in_array_ = false;
  chiusura_ws_.reset();
  rottura_ws_.reset();
  muto_ = elenco_falsificato_ = capacita_perse_ = false;
  da_ritardare_ = ws_da_ritardare_ = da_chiudere_ = ws_da_rifiutare_ = risposte_da_perdere_ = 0;
  // Empty means off for both of these, as the two prendi methods test for it before they compare.
  trattenute_prefisso_.clear();
  risposte_trattenute_suffisso_.clear();
  trattenute_ = lasciate_ = 0;
  esito_commit_.reset();
  esito_token_.reset();
  imposti_.clear();
  percento_rifiutato_ = 0;
  da_falsare_ = false;
  prova_sbagliata_ = elenco_scaduto_ = auditori_congelati_ = false;
  ritocco_ = nullptr;
  spia_ = nullptr;
  viste_.clear();
  tagli_.clear();
}

void Controlli::taglia_caricamenti(std::vector<std::uint64_t> punti) {
  std::lock_guard l(m_);
  tagli_ = std::move(punti);
}

bool Controlli::ha_tagli() const {
  std::lock_guard l(m_);
  return !tagli_.empty();
}

// Takes the smallest cut point above da and up to a, with a included. With cuts 300, 100 and 200,
// the range 100 to 300 yields 200: 100 is the excluded start, and 300 is chosen first but then
// beaten. The others stay for later pieces.
std::optional<std::uint64_t> Controlli::prendi_taglio(std::uint64_t da, std::uint64_t a) const {
  std::lock_guard l(m_);
  std::optional<std::uint64_t> scelto;
  auto preso = tagli_.end();
  for (auto it = tagli_.begin(); it != tagli_.end(); ++it) {
    if (*it > da && *it <= a && (!scelto || *it < *scelto)) {
      scelto = *it;
      preso = it;
    }
  }
  // The erase waits until the search is over, because it could invalidate the iterators the loop
  // uses. Of two equal cuts only the first goes.
  if (scelto) tagli_.erase(preso);
  return scelto;
}

std::vector<std::string> Controlli::viste() const {
  std::lock_guard l(m_);
  return viste_;
}

void Controlli::annota(const Richiesta& r) {
  std::lock_guard l(m_);
  // The question mark appears only with a query: "GET /a?x=1", but "GET /a" without one.
  viste_.push_back(r.metodo + " " + r.percorso + (r.query.empty() ? "" : "?" + r.query));
}

// Runs the callback outside the lock, as osserva does, and lets it change the response in place;
// with none set the response stays as it is.
void Controlli::ritocca(protocol::KeyBundleResponse& risposta) const {
  std::function<void(protocol::KeyBundleResponse&)> ritocco;
  {
    std::lock_guard l(m_);
    ritocco = ritocco_;
  }
  if (ritocco) ritocco(risposta);
}

std::optional<std::chrono::milliseconds> Controlli::prendi_ritardo() {
  std::lock_guard l(m_);
  // The test for 0 comes before the decrement, as the unsigned counter would wrap. After ritarda
  // with 50 ms and 2, two calls return 50 ms and the third returns nothing.
  if (da_ritardare_ == 0) return std::nullopt;
  --da_ritardare_;
  return attesa_;
}

std::optional<std::chrono::milliseconds> Controlli::prendi_ritardo_ws() {
  std::lock_guard l(m_);
  if (ws_da_ritardare_ == 0) return std::nullopt;
  --ws_da_ritardare_;
  return attesa_ws_;
}

void Controlli::perdi_risposte(std::string prefisso, unsigned richieste) {
  std::lock_guard l(m_);
  risposte_perse_prefisso_ = std::move(prefisso);
  risposte_da_perdere_ = richieste;
}

bool Controlli::prendi_risposta_persa(std::string_view percorso) {
  std::lock_guard l(m_);
  // A path that does not match uses up nothing. An empty prefix matches every path here, unlike in
  // trattieni, where it holds back none.
  if (risposte_da_perdere_ == 0 || !percorso.starts_with(risposte_perse_prefisso_)) return false;
  --risposte_da_perdere_;
  return true;
}

void Controlli::trattieni(std::string prefisso) {
  std::lock_guard l(m_);
  trattenute_prefisso_ = std::move(prefisso);
}

void Controlli::trattieni_risposte(std::string suffisso) {
  std::lock_guard l(m_);
  risposte_trattenute_suffisso_ = std::move(suffisso);
}

unsigned Controlli::trattenute() const {
  std::lock_guard l(m_);
  return trattenute_;
}

unsigned Controlli::lasciate() const {
  std::lock_guard l(m_);
  return lasciate_;
}

bool Controlli::prendi_trattenuta(std::string_view percorso) {
  std::lock_guard l(m_);
  if (trattenute_prefisso_.empty() || !percorso.starts_with(trattenute_prefisso_)) return false;
  ++trattenute_;
  return true;
}

// Matches the end of the path, where prendi_trattenuta matches its start; both add to the same
// counter.
bool Controlli::prendi_risposta_trattenuta(std::string_view percorso) {
  std::lock_guard l(m_);
  if (risposte_trattenute_suffisso_.empty() || !percorso.ends_with(risposte_trattenute_suffisso_)) return false;
  ++trattenute_;
  return true;
}

// Raises its own counter and leaves trattenute_ as it is, so the difference between the two is
// what was held and not yet reported as let go.
void Controlli::lasciata() {
  std::lock_guard l(m_);
  ++lasciate_;
}

// Any name other than "commit" sets the token outcome, and esito_del_confronto reads by the same
// rule. An empty optional withdraws the choice.
void Controlli::scegli_esito(const std::string& confronto, std::optional<std::string> esito) {
  std::lock_guard l(m_);
  (confronto == "commit" ? esito_commit_ : esito_token_) = std::move(esito);
}

std::optional<std::string> Controlli::esito_del_confronto(std::string_view confronto) const {
  std::lock_guard l(m_);
  return confronto == "commit" ? esito_commit_ : esito_token_;
}

bool Controlli::prendi_chiusura() {
  std::lock_guard l(m_);
  if (da_chiudere_ == 0) return false;
  --da_chiudere_;
  return true;
}

// Imposed answers come before random refusals, so a path with a matching one never reaches the
// draw.
std::optional<Risposta> Controlli::prendi_stato(std::string_view percorso) {
  std::lock_guard l(m_);
  for (auto it = imposti_.begin(); it != imposti_.end(); ++it) {
    if (!percorso.starts_with(it->prefisso)) continue;
    // The refusal is built before the count drops, since the last use erases the entry its texts
    // come from.
    Risposta out = rifiuto(it->stato, it->codice, it->testo);
    if (--it->volte == 0) imposti_.erase(it);
    return out;
  }
  // At 0 percent the first test fails and no random bytes are drawn.
  if (percento_rifiutato_ > 0 && estrazione() % 100 < percento_rifiutato_) {
    return rifiuto(503, "non_disponibile", "servizio occupato, riprovare");
  }
  return std::nullopt;
}

std::optional<std::string> Controlli::prendi_chiusura_ws() {
  std::lock_guard l(m_);
  return std::exchange(chiusura_ws_, std::nullopt);
}

std::optional<RotturaWs> Controlli::prendi_rottura_ws() {
  std::lock_guard l(m_);
  return std::exchange(rottura_ws_, std::nullopt);
}

bool Controlli::muto() const {
  std::lock_guard l(m_);
  return muto_;
}

bool Controlli::elenco_falsificato() const {
  std::lock_guard l(m_);
  return elenco_falsificato_;
}

bool Controlli::ritiro_in_array() const {
  std::lock_guard l(m_);
  return ritiro_in_array_;
}

bool Controlli::prendi_rifiuto_ws() {
  std::lock_guard l(m_);
  if (ws_da_rifiutare_ == 0) return false;
  --ws_da_rifiutare_;
  return true;
}

bool Controlli::prova_sbagliata() const {
  std::lock_guard l(m_);
  return prova_sbagliata_;
}

bool Controlli::elenco_scaduto() const {
  std::lock_guard l(m_);
  return elenco_scaduto_;
}

bool Controlli::auditori_congelati() const {
  std::lock_guard l(m_);
  return auditori_congelati_;
}

}  // namespace qv::servizio

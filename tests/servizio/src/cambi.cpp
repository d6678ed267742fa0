// The records written as they change, and the save that writes them with the compared ones.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "istantanea.hpp"
#include "istantanea_record.hpp"
#include "qv/protocol/json.hpp"
#include "qv/servizio/sessione_ws.hpp"

namespace qv::servizio {
namespace {

namespace json = protocol::json;

// 24 × 60 × 60 × 1000 milliseconds, one day: an answer noted at 1,000 is dropped by the first
// sweep at 86,401,000 or later.
constexpr std::uint64_t kTenutaDelleRisposteMs = 86'400'000;

// Keeps one pending change for each kind and key, the latest one; an empty value stands for a
// removal. A record written and then removed between two saves therefore reaches the file as a
// single removal.
void cambia(Dati& d, std::string_view specie, std::string chiave, std::optional<std::string> valore) {
  // In memory nothing is written, and nothing may pile up for a file that is not there.
  if (!d.archivio) return;
  d.cambi.insert_or_assign(std::pair{std::string(specie), std::move(chiave)}, std::move(valore));
}

// The changes to write now: the ones noted, the blobs and accounts as they stand and the log's new
// entries.
Cambi prendi_cambi(Dati& d) {
  // The exchange leaves the pending set empty, so a change noted after this point belongs to the
  // next save.
  Cambi out = std::exchange(d.cambi, {});
  for (const auto& id : d.blob_cambiati) {
    // Only the id was noted, so the blob is serialised once per save however often it changed, and
    // an id whose blob is gone becomes a removal.
    const auto it = d.blob.find(id);
    out.insert_or_assign(std::pair{std::string(kBlob), id},
                         it == d.blob.end() ? std::nullopt : std::optional(json::to_json(it->second)));
  }
  d.blob_cambiati.clear();
  for (const auto& indirizzo : d.account_cambiati) {
    // A noted account must still be in the map, because at throws on a missing address.
    auto [chiave, testo] = record_dell_account(d.account.at(indirizzo));
    out.insert_or_assign(std::pair{std::string(kAccount), std::move(chiave)}, std::move(testo));
  }
  d.account_cambiati.clear();
  const auto& voci = d.kt.voci();
  // voci_scritte counts the entries already handed over: at 3 with 5 in the log, entries 3 and 4
  // go out and the count ends at 5. The position is also the key, so the log may only grow at its
  // end.
  for (; d.voci_scritte < voci.size(); ++d.voci_scritte) {
    out.insert_or_assign(std::pair{std::string(kVoce), chiave_della_voce(d.voci_scritte)},
                         json::to_json(voci[d.voci_scritte]));
  }
  return out;
}

}  // namespace

// The frame enters the mailbox whether it is held back, sent at once or the device is offline, and
// stays there until togli_dalla_casella takes it out. A device not seen before gets its entry
// here.
void Dati::consegna(AccountServito& destinatario, const Uuid& dispositivo, const std::string& id, std::string frame) {
  DispositivoServito& d = destinatario.dispositivi[dispositivo];
  if (consegne_trattenute) {
    d.trattenuti.push_back(frame);
  } else if (d.presa) {
    d.presa->invia(frame);
  }
  if (archivio) {
    const TenutaSalvata tenuta{destinatario.indirizzo, dispositivo, prossima_tenuta++, id, frame};
    cambia(*this, kCasella, chiave_della_tenuta(destinatario.indirizzo, dispositivo, id), json::to_json(tenuta));
  }
  d.casella.emplace_back(id, std::move(frame));
}

void Dati::prendi_messaggio(AccountServito& destinatario, const Uuid& dispositivo, const std::string& id,
                            std::string frame) {
  ++messaggi_presi[{destinatario.indirizzo, dispositivo}];
  consegna(destinatario, dispositivo, id, std::move(frame));
}

void Dati::togli_dalla_casella(AccountServito& destinatario, const Uuid& dispositivo, const std::string& id) {
  // Acks come mostly in order: the search starts at the oldest.
  auto& casella = destinatario.dispositivi[dispositivo].casella;
  const auto it = std::ranges::find(casella, id, &std::pair<std::string, std::string>::first);
  // An id that is not in the box, as on a repeated ack, notes no removal.
  if (it == casella.end()) return;
  casella.erase(it);
  cambia(*this, kCasella, chiave_della_tenuta(destinatario.indirizzo, dispositivo, id), std::nullopt);
}

// The first answer under a key wins, and a later one changes neither table nor file. The sweep
// comes first so that an expired answer does not hold its key against the new one.
void Dati::ricorda(const std::string& chiave, Ricordata risposta) {
  sfronda_risposte();
  const auto [it, nuova] = idempotenza.emplace(chiave, std::move(risposta));
  if (!nuova) return;
  risposte_per_ora.emplace(ora(), std::pair{kIdempotenza, chiave});
  if (archivio) cambia(*this, kIdempotenza, chiave, json::to_json(it->second));
}

// The removals are noted before the clear, which would lose the keys they need.
void Dati::dimentica_risposte() {
  for (const auto& [chiave, risposta] : idempotenza) cambia(*this, kIdempotenza, chiave, std::nullopt);
  idempotenza.clear();
  // A time entry left behind would later expire a newer answer stored under the same key before
  // its own day was over. Entries of the other kind stay.
  std::erase_if(risposte_per_ora, [](const auto& voce) { return voce.second.first == kIdempotenza; });
}

void Dati::ricorda_invio(const std::string& chiave, const std::string& id) {
  sfronda_risposte();
  if (!invii.emplace(chiave, id).second) return;
  risposte_per_ora.emplace(ora(), std::pair{kInvio, chiave});
  if (archivio) cambia(*this, kInvio, chiave, json::to_json(id));
}

void Dati::sfronda_risposte() {
  const std::uint64_t adesso = ora();
  while (!risposte_per_ora.empty()) {
    // The entries are taken oldest first, so the loop can stop at the first one that is still
    // young enough.
    const auto prima = risposte_per_ora.begin();
    // A clock set back keeps every answer.
    if (adesso < prima->first || adesso - prima->first < kTenutaDelleRisposteMs) break;
    // Kind and key are moved out first, since the erase on the next line ends the entry they live
    // in.
    const auto [specie, chiave] = std::move(prima->second);
    risposte_per_ora.erase(prima);
    const bool tolta = specie == kIdempotenza ? idempotenza.erase(chiave) > 0 : invii.erase(chiave) > 0;
    if (tolta && archivio) cambia(*this, specie, chiave, std::nullopt);
  }
}

void Dati::blob_cambiato(const std::string& id) {
  if (archivio) blob_cambiati.insert(id);
}

namespace {

// A service whose file silently fell behind would serve a past after its restart: stop loudly.
void scritto_o_fermo(const std::expected<void, std::string>& ok) {
  if (ok) return;
  fmt::print(stderr, "servizio: {}\n", ok.error());
  std::abort();
}

// A record removed costs the file the key that names it.
std::uint64_t byte_dei_cambi(const Cambi& cambiati) {
  // With a removed record of kind "ab" and key "cde" the cost is 5; a written one counts its value
  // alone.
  std::uint64_t out = 0;
  for (const auto& [chiave, valore] : cambiati) out += valore ? valore->size() : chiave.first.size() + chiave.second.size();
  return out;
}

}  // namespace

void Dati::salva() {
  if (!archivio) return;
  Istantanea adesso = fotografa(*this);
  const Cambi cambiati = prendi_cambi(*this);
  for (const auto& [chiave, valore] : adesso) byte_salvati += valore.size();
  byte_salvati += byte_dei_cambi(cambiati);
  // scritta is replaced only after this write succeeded, so the next save compares against what
  // the file holds.
  scritto_o_fermo(archivio->scrivi(scritta, adesso, cambiati));
  scritta = std::move(adesso);
}

void Dati::salva_cambi() {
  if (!archivio) return;
  const Cambi cambiati = prendi_cambi(*this);
  byte_salvati += byte_dei_cambi(cambiati);
  // The same empty snapshot is passed as before and after, so only the noted changes are written.
  // scritta stays as it was, and the compared records wait for the next salva.
  static const Istantanea nessuna;
  scritto_o_fermo(archivio->scrivi(nessuna, nessuna, cambiati));
}

}  // namespace qv::servizio

/*
 * Rebuilds the service's state from its records and stops at the first one that can't be read, is
 * of an unknown kind or leaves a gap in the log. A single pass fills most maps directly, but held
 * frames, log entries and the general record are gathered, because they need sorting, checking or
 * other records first. After the pass the frames go to their mailboxes, the general record is
 * checked and applied, and the registry is built last. The state must be newly made, and after an
 * error it is partly filled and not fit for use.
 */
#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "istantanea.hpp"
#include "istantanea_record.hpp"
#include "qv/protocol/json.hpp"

namespace qv::servizio {
namespace {

namespace json = protocol::json;

// Members that the saved form lacks, such as the open session, stay at their defaults.
AccountServito servito(AccountSalvato s) {
  AccountServito out{s.indirizzo, s.chiave, s.nome_utente, std::move(s.elenco), {}, s.accesso, s.byte_usati,
                     std::move(s.pacchetti), std::move(s.atti)};
  for (auto& d : s.dispositivi) {
    DispositivoServito& t = out.dispositivi[d.id];
    t.firmata = d.firmata;
    t.kem_riserva = d.kem_riserva;
    t.una_volta.assign(d.una_volta.begin(), d.una_volta.end());
    t.kem_una_volta.assign(d.kem_una_volta.begin(), d.kem_una_volta.end());
    // Fills the mailbox only from frames kept inside the account record; those with records of
    // their own arrive later, through metti_in_casella.
    for (auto& c : d.casella) t.casella.emplace_back(std::move(c.id), std::move(c.frame));
  }
  return out;
}

// The record read into `out`, or the error that names it.
template <class T>
std::expected<void, std::string> leggi(const std::pair<std::string, std::string>& chiave, const std::string& valore,
                                       T& out) {
  auto letto = json::from_json<T>(valore);
  if (!letto) {
    return std::unexpected(fmt::format("record {} {} illeggibile: {}", chiave.first, chiave.second,
                                       letto.error().text()));
  }
  // Reached only after a full parse, so a failed reading leaves `out` as it was.
  out = std::move(*letto);
  return {};
}

// The held frames into their mailboxes in the order they came. Frames that a file of the older
// form kept in the account records are already there: they are noted to go into records of their
// own at the first save.
std::expected<void, std::string> metti_in_casella(Dati& d, std::vector<TenutaSalvata> tenute) {
  // The mailboxes already in use are noted before any gathered frame is added; afterwards the two
  // sorts of frame could not be told apart. The pointers hold only while no account is removed.
  std::vector<std::pair<AccountServito*, Uuid>> vecchie;
  for (auto& [indirizzo, a] : d.account) {
    for (const auto& [id, dispositivo] : a.dispositivi) {
      if (!dispositivo.casella.empty()) vecchie.emplace_back(&a, id);
    }
  }
  // Records come in the order of their keys, which is not the order of arrival; ordine restores
  // that.
  std::ranges::sort(tenute, {}, &TenutaSalvata::ordine);
  for (auto& t : tenute) {
    AccountServito* a = d.trova(t.indirizzo);
    // The device is looked for before it is indexed, since indexing would create a device for a
    // frame that has no owner.
    if (!a || !a->dispositivi.contains(t.dispositivo)) {
      return std::unexpected(fmt::format("record {} {}: dispositivo sconosciuto", kCasella,
                                         chiave_della_tenuta(t.indirizzo, t.dispositivo, t.id)));
    }
    a->dispositivi[t.dispositivo].casella.emplace_back(std::move(t.id), std::move(t.frame));
    // The counter ends one past the highest order seen: frames with orders 4 and 9 leave it at 10,
    // so a new frame sorts after the restored ones.
    d.prossima_tenuta = std::max(d.prossima_tenuta, t.ordine + 1);
  }
  for (const auto& [a, dispositivo] : vecchie) {
    // The exchange empties the mailbox and gives the loop a container of its own, so consegna is
    // not called while the live mailbox is being walked.
    auto casella = std::exchange(a->dispositivi[dispositivo].casella, {});
    for (auto& [id, frame] : casella) d.consegna(*a, dispositivo, id, std::move(frame));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> ripristina(Dati& d, const Istantanea& letta) {
  std::vector<protocol::LogEntry> voci;
  std::vector<TenutaSalvata> tenute;
  std::optional<GeneraleSalvato> generale;
  for (const auto& [chiave, valore] : letta) {
    const std::string& specie = chiave.first;
    std::expected<void, std::string> ok;
    if (specie == kGenerale) {
      ok = leggi(chiave, valore, generale.emplace());
    } else if (specie == kVoce) {
      // The count of entries read so far is the index expected next, so a missing entry is caught
      // at the one that follows it.
      if (chiave.second != chiave_della_voce(voci.size())) {
        return std::unexpected("registro senza la voce " + std::to_string(voci.size()));
      }
      ok = leggi(chiave, valore, voci.emplace_back());
    } else if (specie == kAccount) {
      AccountSalvato a;
      ok = leggi(chiave, valore, a);
      if (ok) {
        if (a.nome_utente) d.per_nome.emplace(*a.nome_utente, a.indirizzo);
        // Copied before the account is moved from, as the same call needs both.
        const auto indirizzo = a.indirizzo;
        d.account.insert_or_assign(indirizzo, servito(std::move(a)));
      }
    } else if (specie == kBlob) {
      ok = leggi(chiave, valore, d.blob[chiave.second]);
    } else if (specie == kInvito) {
      ok = leggi(chiave, valore, d.inviti[chiave.second]);
    } else if (specie == kDettato) {
      ok = leggi(chiave, valore, d.dettati[chiave.second]);
    } else if (specie == kPorta) {
      ok = leggi(chiave, valore, d.porte[chiave.second]);
    } else if (specie == kIdempotenza) {
      ok = leggi(chiave, valore, d.idempotenza[chiave.second]);
      // The time noted is that of this reading, not of the first request, so the age of a
      // remembered answer starts again at a restart.
      d.risposte_per_ora.emplace(d.ora(), std::pair{kIdempotenza, chiave.second});
    } else if (specie == kCasella) {
      // Held frames are only gathered here: their accounts must all be in place, and their order
      // is known only once all are read.
      ok = leggi(chiave, valore, tenute.emplace_back());
    } else if (specie == kInvio) {
      ok = leggi(chiave, valore, d.invii[chiave.second]);
      d.risposte_per_ora.emplace(d.ora(), std::pair{kInvio, chiave.second});
    } else if (specie == kPolicy) {
      d.policy[chiave.second] = valore;
    } else if (specie == kTenuto) {
      d.tenuti[chiave.second] = valore;
    } else if (specie == kPrimoContatto) {
      protocol::IdentityAddress account;
      // The address is found only in the key, so the key is parsed first and its record is read
      // only if that succeeds.
      ok = leggi({specie, chiave.second}, chiave.second, account);
      if (ok) ok = leggi(chiave, valore, d.primo_contatto[account]);
    } else if (specie == kAccessoDispositivo) {
      protocol::AccessoDispositivo accesso;
      ok = leggi(chiave, valore, accesso);
      if (ok) d.accessi[accesso.device] = accesso;
    } else if (specie == kCollegamento) {
      CollegamentoSalvato c;
      ok = leggi(chiave, valore, c);
      // An envelope or phase that was not saved leaves its map without an entry for the key.
      if (ok && c.busta) d.caselle[chiave.second] = *c.busta;
      if (ok && c.fase) d.fasi_collegamento[chiave.second] = *c.fase;
    } else {
      ok = std::unexpected("record di specie sconosciuta: " + specie);
    }
    if (!ok) return ok;
  }
  // Runs after the loop, when all accounts are there to receive their frames, and before the early
  // return for a file without a general record.
  if (auto ok = metti_in_casella(d, std::move(tenute)); !ok) return ok;
  // A file with nothing in it is a new one: the state keeps the keys it was made with.
  if (!generale) return {};
  // The elements are moved over those in place, so both sides must have the same number.
  if (generale->custodi.size() != d.custodi.size()) return std::unexpected("record generale: custodi attesi 3");
  if (generale->auditori.empty() || generale->teste.size() != generale->auditori.size()) {
    return std::unexpected("record generale: una testa firmata per auditore attesa");
  }
  d.prossimo_messaggio = generale->prossimo_messaggio;
  d.imp.auditori = generale->auditori;
  d.chiave_dei_buoni = generale->chiave_dei_buoni;
  std::move(generale->custodi.begin(), generale->custodi.end(), d.custodi.begin());
  // Sends kept in the general record go through ricorda_invio one by one, which leaves those
  // already read from their own records in d.invii instead of replacing the map.
  for (const auto& [chiave, id] : generale->invii) d.ricorda_invio(chiave, id);
  d.segnalazioni = std::move(generale->segnalazioni);
  // The number is taken before voci is moved into the registry on the next line. It marks how many
  // entries the file already holds.
  d.voci_scritte = voci.size();
  d.kt = RegistroKt(d.imp.auditori, std::move(voci), std::move(generale->teste));
  return {};
}

}  // namespace qv::servizio

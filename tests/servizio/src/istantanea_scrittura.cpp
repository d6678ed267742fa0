/*
 * Turns the live state into snapshot entries, each a kind and key mapped to a text. fotografa()
 * covers the kinds that scritta_a_ogni_cambio() denies, and record_dell_account() makes the key
 * and text of a single account for its caller to file. Nothing here takes a lock, so the state
 * must not change while it is being read.
 */
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "istantanea.hpp"
#include "istantanea_record.hpp"
#include "qv/protocol/json.hpp"

namespace qv::servizio {
namespace {

namespace json = protocol::json;

template <class T>
void metti(Istantanea& out, std::string_view specie, std::string chiave, const T& valore) {
  out.emplace(std::pair{std::string(specie), std::move(chiave)}, json::to_json(valore));
}

template <class T>
void metti_tutti(Istantanea& out, std::string_view specie, const std::map<std::string, T>& valori) {
  for (const auto& [chiave, valore] : valori) metti(out, specie, chiave, valore);
}

// Flattens the map of devices into a list, in the map's order, and copies the one-time keys out of
// their containers. The live account is left untouched.
AccountSalvato salvato(const AccountServito& a) {
  AccountSalvato out{a.indirizzo, a.chiave, a.nome_utente, a.elenco, {}, a.accesso, a.byte_usati, a.pacchetti, a.atti};
  for (const auto& [id, d] : a.dispositivi) {
    DispositivoSalvato s{id, d.firmata, d.kem_riserva, {d.una_volta.begin(), d.una_volta.end()},
                         {d.kem_una_volta.begin(), d.kem_una_volta.end()}, {}};
    out.dispositivi.push_back(std::move(s));
  }
  return out;
}

}  // namespace

std::pair<std::string, std::string> record_dell_account(const AccountServito& a) {
  return {json::to_json(a.indirizzo), json::to_json(salvato(a))};
}

Istantanea fotografa(const Dati& d) {
  Istantanea out;
  GeneraleSalvato generale{d.prossimo_messaggio, d.imp.auditori, d.chiave_dei_buoni,
                           {d.custodi.begin(), d.custodi.end()}, d.kt.osservate(), {}, d.segnalazioni};
  metti(out, kGenerale, "", generale);
  metti_tutti(out, kInvito, d.inviti);
  metti_tutti(out, kDettato, d.dettati);
  metti_tutti(out, kPorta, d.porte);
  // Already text, so it bypasses metti(), which would encode it once more as a JSON string, with
  // quotes and escapes.
  for (const auto& [realm, testo] : d.policy) out.emplace(std::pair{std::string(kPolicy), realm}, testo);
  for (const auto& [nome, valore] : d.tenuti) out.emplace(std::pair{std::string(kTenuto), nome}, valore);
  for (const auto& [account, p] : d.primo_contatto) metti(out, kPrimoContatto, json::to_json(account), p);
  for (const auto& [id, accesso] : d.accessi) metti(out, kAccessoDispositivo, id.text(), accesso);
  std::map<std::string, CollegamentoSalvato> collegamenti;
  // operator[] creates the entry at the first touch, so whichever loop meets a key first makes it
  // and the other fills in its half.
  for (const auto& [casella, busta] : d.caselle) collegamenti[casella].busta = busta;
  for (const auto& [casella, fase] : d.fasi_collegamento) collegamenti[casella].fase = fase;
  metti_tutti(out, kCollegamento, collegamenti);
  return out;
}

// Must stay the complement of what fotografa() emits: a new kind belongs in one of the two.
bool scritta_a_ogni_cambio(std::string_view specie) {
  return specie == kCasella || specie == kIdempotenza || specie == kInvio || specie == kBlob || specie == kAccount ||
         specie == kVoce;
}

}  // namespace qv::servizio

#pragma once
// What the handlers share: reading a body, answering a record, checking a signature, and the
// refusals every handler may give.

#include <chrono>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "dati.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/servizio/frames.hpp"

namespace qv::servizio {

template <class T>
[[nodiscard]] std::expected<T, Risposta> leggi(std::string_view corpo) {
  auto out = protocol::json::from_json<T>(corpo);
  if (!out) return std::unexpected(rifiuto(400, "richiesta_illeggibile", out.error().text()));
  return std::move(*out);
}

template <class T>
Risposta come_json(const T& valore) {
  return {200, protocol::json::to_json(valore)};
}

inline bool firma_valida(const Key32& chiave, ByteView testo, const Sig64& firma) {
  return crypto::verify_signature(chiave, testo, firma).has_value();
}

inline Risposta firma_non_valida() { return rifiuto(401, "firma_non_valida", "firma non valida"); }
inline Risposta account_sconosciuto() { return rifiuto(404, "account_sconosciuto", "account sconosciuto"); }
inline Risposta vuoto() { return {200, "{}"}; }
inline Risposta chiave_di_accesso_sbagliata() {
  return rifiuto(403, "chiave_di_accesso_sbagliata", "chiave di accesso sbagliata");
}

// The active entry of the account's list with this id.
const protocol::DeviceEntry* dispositivo_attivo(const AccountServito& account, const Uuid& id);
// Whether the hex key lets a sender reach the account without saying who it is.
bool chiave_di_accesso_valida(const Dati& d, const AccountServito& account, std::string_view esadecimale);
// Whether an active device of the account signed the bytes.
bool firmato_da_un_dispositivo(const AccountServito& account, ByteView testo, const Sig64& firma);

// The handlers, by area; each runs with the state's mutex held.
// `senza_capacita`: the list is kept without its capability signature.
Risposta pubblica_elenco(Dati& d, const Richiesta& r, bool senza_capacita);
// `falsificato`: with a signature the account key never made.
Risposta leggi_elenco(const Dati& d, const Richiesta& r, bool falsificato);
Risposta carica_chiavi(Dati& d, const Richiesta& r);
Risposta dai_chiavi(Dati& d, const Richiesta& r, Vista vista, const Controlli& c);
Risposta pubblica_accesso(Dati& d, const Richiesta& r);
// With `falsa`, a forged copy follows the delivery (Controlli::falsa_la_prossima).
Risposta invia_sigillata(Dati& d, const Richiesta& r, bool falsa);

Risposta ritira_collegamento(Dati& d, const Richiesta& r);
Risposta stato_collegamento(Dati& d, const Richiesta& r);
// A pickup's answer in its array form, `[busta]`; any other answer as it is.
Risposta ritiro_in_array(Risposta risposta);
Risposta accessi_dispositivi(Dati& d, const Richiesta& r);
// osservata: whether the auditors see the log entries that a rotation adds.
Risposta rientra(Dati& d, const Richiesta& r, bool osservata);
Risposta annuncia_custodi(Dati& d, const Richiesta& r);
// The account's chain with these acts after its own, checked from its first logged key.
[[nodiscard]] std::expected<protocol::StatoCatena, std::string> catena_con(Dati& d, const AccountServito& account,
                                                             std::span<const protocol::AttoCatena> atti);
// The acts join the chain; each key they bring is written into the log under the account's labels.
[[nodiscard]] std::expected<void, std::string> prolunga_catena(Dati& d, AccountServito& account, std::vector<protocol::AttoCatena> atti,
                                                 bool osservata);
// A voucher of the service for custodian `custode` that binds `sessione`.
protocol::BuonoCustode emetti(Dati& d, std::uint8_t custode, std::string pseudonimo, std::string sessione,
                              std::uint64_t scade_ms);
Risposta iscrivi_al_custode(Dati& d, const Richiesta& r);
Risposta valuta_dal_custode(Dati& d, const Richiesta& r);
Risposta ritira_dal_custode(Dati& d, const Richiesta& r);
// The bytes the service signs in a custodian voucher.
Bytes buono_transcript(const protocol::BuonoCustode& buono);

Risposta registra_invito(Dati& d, const Richiesta& r);
Risposta stato_invito(Dati& d, const Richiesta& r);
Risposta revoca_invito(Dati& d, const Richiesta& r);
Risposta usa_invito(Dati& d, const Richiesta& r);
Risposta deposita_dettato(Dati& d, const Richiesta& r);
Risposta valuta_dettato(Dati& d, const Richiesta& r);
// How long an evaluation waits for the inviters' devices.
inline constexpr std::chrono::seconds kAttesaDelleValutazioni{3};
void risposta_di_valutazione(Dati& d, const protocol::IdentityAddress& da, const protocol::ClientFrame::CodiceValutato& f);
Risposta segnala(Dati& d, const Richiesta& r);
Risposta emetti_porta(Dati& d, const Richiesta& r);
Risposta ritira_porte(Dati& d, const Richiesta& r);
Risposta richieste_della_porta(Dati& d, const Richiesta& r);
Risposta solo_con_permesso(Dati& d, const Richiesta& r);
Risposta togli_permessi(Dati& d, const Richiesta& r);
Risposta usa_porta(Dati& d, const Richiesta& r);
Risposta gettone_di_gruppo(Dati& d, const Richiesta& r);
Risposta rivendica_epoca(Dati& d, const Richiesta& r);
// `esito`: the answer a test chose in place of the registered one.
Risposta confronta_commit(Dati& d, const Richiesta& r, const std::optional<std::string>& esito);
Risposta confronta_gettone(Dati& d, const Richiesta& r, const std::optional<std::string>& esito);
Risposta configurazione_ice(const Dati& d, const Richiesta& r, const Controlli& c);
Risposta reclama_pacchetti(Dati& d, const Richiesta& r);
Risposta pubblica_pacchetti(Dati& d, const Richiesta& r);

Risposta teste_kt(Dati& d);
Risposta storia_kt(Dati& d, const Richiesta& r, Vista vista, bool prova_sbagliata);
Risposta consistenza_kt(Dati& d, const Richiesta& r, Vista vista, bool prova_sbagliata);

Risposta carica_blob(Dati& d, const Richiesta& r);
Risposta apri_blob(Dati& d, const Richiesta& r);
Risposta pezzo_di_blob(Dati& d, const Richiesta& r, const std::string& id);
// A piece that crosses a cut point: the service keeps the bytes before it and fails.
Risposta pezzo_tagliato(Dati& d, const Richiesta& r, const std::string& id, const Controlli& c);
Risposta pezzo_da_scaricare(Dati& d, const Richiesta& r, const std::string& id);
Risposta chiudi_blob(Dati& d, const Richiesta& r, const std::string& id);
Risposta annulla_blob(Dati& d, const Richiesta& r, const std::string& id);
Risposta cancella_blob(Dati& d, const Richiesta& r, const std::string& id);
Risposta scarica_blob(Dati& d, const std::string& id);

}  // namespace qv::servizio

namespace qv::protocol {
struct ServerFrame;
}

namespace qv::servizio {

// The frame's JSON, as the websocket carries it.
std::string testo_del_frame(const protocol::ServerFrame& frame);

}  // namespace qv::servizio

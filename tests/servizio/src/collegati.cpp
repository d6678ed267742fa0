// What the account's devices ask of each other's presence: where a listed device's link
// stands, the access log that each device signs itself into, and a pickup answer in its array form.
#include <algorithm>

#include "comune.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/servizio/custodi_e_collegamento.hpp"

namespace qv::servizio {

namespace {

// A co-signature by an active device of the account over the request's own transcript.
bool cofirma_valida(const AccountServito& account, const protocol::Cofirma& cofirma, ByteView testo) {
  const protocol::DeviceEntry* voce = dispositivo_attivo(account, cofirma.device);
  return voce && firma_valida(voce->identity.verifying, protocol::cofirma_transcript(cofirma.device, testo), cofirma.firma);
}

}  // namespace

// Asked in the account's name: signed with the account key, and co-signed by the asking device
// when that key is held apart from it. Only a mailbox of a device the list names is answered.
Risposta stato_collegamento(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::StatoCollegamentoRequest>(r.corpo);
  if (!corpo) return corpo.error();
  const AccountServito* account = d.trova(corpo->address);
  if (!account) return account_sconosciuto();
  const Bytes testo = protocol::collegamento_stato_transcript(corpo->address, corpo->casella);
  if (!firma_valida(account->chiave, testo, corpo->proof)) return firma_non_valida();
  if (corpo->cofirma && !cofirma_valida(*account, *corpo->cofirma, testo)) return firma_non_valida();
  const bool elencata = std::ranges::any_of(account->elenco.devices, [&](const protocol::DeviceEntry& e) {
    return to_hex(e.identity.verifying) == corpo->casella;
  });
  if (!elencata) return rifiuto(404, "casella_sconosciuta", "nessun dispositivo dell'elenco ha questa casella");
  const auto fase = d.fasi_collegamento.find(corpo->casella);
  return come_json(protocol::StatoCollegamentoResponse{fase == d.fasi_collegamento.end() ? protocol::StatoCollegamento::Nessuna
                                                                                          : fase->second});
}

Risposta ritiro_in_array(Risposta risposta) {
  if (risposta.stato != 200) return risposta;
  auto letta = protocol::json::from_json<protocol::RitiraCollegamentoResponse>(risposta.corpo);
  if (!letta) return risposta;
  protocol::json::Writer w;
  w.begin_array();
  if (letta->busta) {
    w.string(*letta->busta);
  } else {
    w.null();
  }
  w.end_array();
  risposta.corpo = w.take();
  return risposta;
}

// The device's own access goes into the log first; the answer lists the account's devices.
Risposta accessi_dispositivi(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::AccessiRequest>(r.corpo);
  if (!corpo) return corpo.error();
  AccountServito* account = d.trova(corpo->address);
  if (!account) return account_sconosciuto();
  const protocol::DeviceEntry* voce = dispositivo_attivo(*account, corpo->device);
  if (!voce) return rifiuto(403, "dispositivo_revocato", "il dispositivo non e nell'elenco attivo");
  const Bytes testo = protocol::devices_accessi_transcript(corpo->address, corpo->device, corpo->at_ms);
  if (!firma_valida(voce->identity.verifying, testo, corpo->proof)) return firma_non_valida();
  const bool in_linea = account->dispositivi[corpo->device].presa != nullptr;
  d.accessi[corpo->device] = protocol::AccessoDispositivo{corpo->device, d.ora(), in_linea, std::nullopt};
  protocol::AccessiResponse out;
  for (const auto& e : account->elenco.devices) {
    if (const auto it = d.accessi.find(e.id); it != d.accessi.end()) out.accessi.push_back(it->second);
  }
  return come_json(out);
}

}  // namespace qv::servizio

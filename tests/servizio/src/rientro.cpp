// A device taking the account back under a fresh identity: the new list must be the next one
// signed by the account key, name the new device under its re-entry id, and come with the
// new identity's signature and a proof, either a co-signature of a device still listed or a
// custodian voucher with the recovery key it binds.

#include <algorithm>

#include "comune.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/json/rientro.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"

namespace qv::servizio {
namespace {

bool prova_valida(const Dati& d, const AccountServito& account, const protocol::ProvaDelRientro& prova,
                  ByteView testo) {
  if (const auto* dispositivo = std::get_if<protocol::ProvaDelRientro::Dispositivo>(&prova.value)) {
    const protocol::DeviceEntry* voce = dispositivo_attivo(account, dispositivo->cofirma.device);
    return voce && firma_valida(voce->identity.verifying,
                                protocol::cofirma_transcript(dispositivo->cofirma.device, testo),
                                dispositivo->cofirma.firma);
  }
  const auto& recupero = std::get<protocol::ProvaDelRientro::Recupero>(prova.value);
  const auto sessione = from_hex_fixed<32>(recupero.buono.sessione);
  return sessione && recupero.buono.scade_ms >= d.ora() &&
         firma_valida(crypto::ed25519_public_from_seed(d.chiave_dei_buoni), buono_transcript(recupero.buono),
                      recupero.buono.firma) &&
         firma_valida(*sessione, testo, recupero.firma);
}

}  // namespace

Risposta rientra(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::RientroRequest>(r.corpo);
  if (!corpo) return corpo.error();
  AccountServito* account = d.trova(corpo->address);
  if (!account) return account_sconosciuto();
  if (corpo->rotazione) return rifiuto(400, "rotazione_non_servita", "questo servizio non ruota la chiave");
  const auto& elenco = corpo->elenco;
  if (!(elenco.address == corpo->address) || !protocol::verify_device_list(elenco, account->chiave)) {
    return firma_non_valida();
  }
  if (elenco.signature == account->elenco.signature) {
    return rifiuto(409, "rientro_gia_applicato", "questo elenco e gia quello dell'account");
  }
  if (auto ok = protocol::check_device_list_update(elenco, account->chiave, &account->elenco); !ok) {
    return rifiuto(409, "elenco_superato", ok.error().text());
  }
  const bool nominato = std::any_of(elenco.devices.begin(), elenco.devices.end(), [&](const protocol::DeviceEntry& e) {
    return e.active() && e.id == corpo->device && e.identity == corpo->identity;
  });
  if (!nominato || corpo->device != protocol::rejoin_device_id(account->chiave, corpo->identity)) {
    return rifiuto(400, "rientro_illeggibile", "il dispositivo del rientro non e nell'elenco nuovo");
  }
  const Bytes testo = protocol::rientro_transcript(corpo->address, elenco, corpo->device, corpo->identity, corpo->at_ms);
  if (!firma_valida(corpo->identity.verifying, testo, corpo->firma)) return firma_non_valida();
  if (!prova_valida(d, *account, corpo->prova, testo)) return rifiuto(403, "prova_non_valida", "la prova del rientro non vale");
  const auto& a = corpo->address;
  const auto& id = corpo->device;
  const bool prechiavi =
      firma_valida(corpo->identity.verifying,
                   protocol::prekey_sig_transcript(protocol::kSignedPreKeyKind, a, id, corpo->signed_prekey.public_key),
                   corpo->signed_prekey.signature) &&
      firma_valida(corpo->identity.verifying,
                   protocol::prekey_sig_transcript(protocol::kKemPreKeyKind, a, id, corpo->kem_last_resort.public_key),
                   corpo->kem_last_resort.signature);
  if (!prechiavi) return rifiuto(400, "prechiave_non_firmata", "una prechiave del rientro non porta la firma");
  auto& dispositivo = account->dispositivi[id];
  dispositivo.firmata = corpo->signed_prekey;
  dispositivo.kem_riserva = corpo->kem_last_resort;
  account->elenco = std::move(corpo->elenco);
  return {200, protocol::json::to_json(protocol::RientroResponse{account->elenco.epoch})};
}

}  // namespace qv::servizio

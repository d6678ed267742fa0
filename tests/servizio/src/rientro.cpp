// A device taking the account back under a fresh identity: the new list must be the next one
// signed by the account key, name the new device under its re-entry id, and come with the
// new identity's signature and a proof, either a co-signature of a device still listed or a
// custodian voucher with the recovery key it binds. A re-entry that rotates the account key
// brings the chain's next act, signed by the reserve the chain holds, and the list signed by
// the act's key; its reset keys were announced first, and the service gave them vouchers.

#include <algorithm>

#include "comune.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/fiducia/rientro.hpp"
#include "qv/protocol/servizio/custodi_e_collegamento.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"

namespace qv::servizio {
namespace {

// A voucher the service signed and that has not expired, with the signature of the key it binds.
bool buono_del_servizio(const Dati& d, const protocol::BuonoCustode& buono, ByteView testo, const Sig64& firma) {
  const auto sessione = from_hex_fixed<32>(buono.sessione);
  return sessione && buono.scade_ms >= d.ora() &&
         firma_valida(crypto::ed25519_public_from_seed(d.chiave_dei_buoni), buono_transcript(buono), buono.firma) &&
         firma_valida(*sessione, testo, firma);
}

bool prova_valida(const Dati& d, const AccountServito& account, const protocol::ProvaDelRientro& prova,
                  ByteView testo) {
  if (const auto* dispositivo = std::get_if<protocol::ProvaDelRientro::Dispositivo>(&prova.value)) {
    const protocol::DeviceEntry* voce = dispositivo_attivo(account, dispositivo->cofirma.device);
    return voce && firma_valida(voce->identity.verifying,
                                protocol::cofirma_transcript(dispositivo->cofirma.device, testo),
                                dispositivo->cofirma.firma);
  }
  const auto& recupero = std::get<protocol::ProvaDelRientro::Recupero>(prova.value);
  return buono_del_servizio(d, recupero.buono, testo, recupero.firma);
}

// The rotation's act, checked against the chain; none when there is no rotation.
std::expected<std::optional<Key32>, Risposta> chiave_ruotata(Dati& d, const AccountServito& account,
                                                             const protocol::RientroRequest& corpo) {
  if (!corpo.rotazione) return std::nullopt;
  const auto& rotazione = *corpo.rotazione;
  if (!std::holds_alternative<protocol::ProvaDelRientro::Recupero>(corpo.prova.value)) {
    return std::unexpected(rifiuto(403, "prova_non_valida", "una rotazione vuole la prova del foglio"));
  }
  if (rotazione.atto.specie != static_cast<std::uint8_t>(protocol::SpecieAtto::Rotazione)) {
    return std::unexpected(rifiuto(400, "catena_atto_non_valido", "l'atto non e una rotazione"));
  }
  if (account.atti.empty()) return std::unexpected(rifiuto(409, "catena_spenta", "la catena dell'account e spenta"));
  if (auto catena = catena_con(d, account, std::span(&rotazione.atto, 1)); !catena) {
    return std::unexpected(rifiuto(409, "catena_atto_rifiutato", catena.error()));
  }
  const auto deposito = from_hex(rotazione.deposito);
  if (!deposito || deposito->empty()) return std::unexpected(rifiuto(400, "deposito_illeggibile", "deposito non valido"));
  if (rotazione.custodi) {
    const auto annunciata = d.rotazioni_annunciate.find(rotazione.custodi->tentativo);
    if (annunciata == d.rotazioni_annunciate.end() || !(annunciata->second == account.indirizzo)) {
      return std::unexpected(rifiuto(409, "catena_tentativo_sconosciuto", "nessuna rotazione annunciata con questo tentativo"));
    }
  }
  return rotazione.atto.chiave.verifying;
}

}  // namespace

Risposta rientra(Dati& d, const Richiesta& r, bool osservata) {
  auto corpo = leggi<protocol::RientroRequest>(r.corpo);
  if (!corpo) return corpo.error();
  AccountServito* account = d.trova(corpo->address);
  if (!account) return account_sconosciuto();
  auto ruotata = chiave_ruotata(d, *account, *corpo);
  if (!ruotata) return ruotata.error();
  const Key32 chiave = ruotata->value_or(account->chiave);
  const auto& elenco = corpo->elenco;
  if (!(elenco.address == corpo->address) || !protocol::verify_device_list(elenco, chiave)) {
    return firma_non_valida();
  }
  if (elenco.signature == account->elenco.signature) {
    return rifiuto(409, "rientro_gia_applicato", "questo elenco e gia quello dell'account");
  }
  if (auto ok = protocol::check_device_list_update(elenco, chiave, &account->elenco); !ok) {
    return rifiuto(409, "elenco_superato", ok.error().text());
  }
  const bool nominato = std::any_of(elenco.devices.begin(), elenco.devices.end(), [&](const protocol::DeviceEntry& e) {
    return e.active() && e.id == corpo->device && e.identity == corpo->identity;
  });
  if (!nominato || corpo->device != protocol::rejoin_device_id(chiave, corpo->identity)) {
    return rifiuto(400, "rientro_illeggibile", "il dispositivo del rientro non e nell'elenco nuovo");
  }
  const Bytes testo = protocol::rientro_rotazione_transcript(corpo->address, elenco, corpo->device, corpo->identity,
                                                             corpo->at_ms, corpo->rotazione);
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
  if (corpo->rotazione) {
    if (auto prolungata = prolunga_catena(d, *account, {corpo->rotazione->atto}, osservata); !prolungata) {
      return rifiuto(409, "catena_atto_rifiutato", prolungata.error());
    }
    // Read once already, when the rotation was checked.
    account->ultimo_deposito = *from_hex(corpo->rotazione->deposito);
  }
  auto& dispositivo = account->dispositivi[id];
  dispositivo.firmata = corpo->signed_prekey;
  dispositivo.kem_riserva = corpo->kem_last_resort;
  account->elenco = std::move(corpo->elenco);
  return {200, protocol::json::to_json(protocol::RientroResponse{account->elenco.epoch})};
}

// The account key announces a rotation's new reset keys, with the sheet's voucher and reserve:
// the service answers with one voucher per custodian, each binding its reset key.
Risposta annuncia_custodi(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::RecoveryCustodiRequest>(r.corpo);
  if (!corpo) return corpo.error();
  AccountServito* account = d.trova(corpo->address);
  if (!account) return account_sconosciuto();
  const auto& a = corpo->address;
  const auto chiavi_testo = protocol::chiavi_custodi_transcript(a, corpo->at_ms, corpo->tentativo, corpo->chiavi_custodi);
  if (corpo->sessione != account->chiave || !chiavi_testo ||
      !firma_valida(account->chiave,
                    protocol::recovery_custodi_transcript(a, corpo->at_ms, corpo->sessione, corpo->tentativo, corpo->assetto),
                    corpo->proof) ||
      !firma_valida(account->chiave, *chiavi_testo, corpo->prova_chiavi)) {
    return firma_non_valida();
  }
  if (corpo->chiavi_custodi.size() != d.custodi.size() ||
      !std::all_of(corpo->chiavi_custodi.begin(), corpo->chiavi_custodi.end(),
                   [](const std::string& k) { return from_hex_fixed<32>(k).has_value(); })) {
    return rifiuto(400, "chiavi_custodi_illeggibili", "servono tre chiavi di azzeramento");
  }
  const auto catena = catena_con(d, *account, {});
  if (account->atti.empty() || !catena || !catena->armed) {
    return rifiuto(409, "catena_spenta", "la catena dell'account e spenta");
  }
  const auto& dal = corpo->dal_rientro;
  const Bytes dal_testo =
      protocol::custodi_dal_rientro_transcript(a, corpo->at_ms, corpo->tentativo, corpo->assetto, corpo->chiavi_custodi);
  const Bytes riserva_testo = protocol::custodi_dal_rientro_riserva_transcript(
      a, corpo->at_ms, corpo->tentativo, corpo->assetto, corpo->chiavi_custodi, dal.buono);
  if (!buono_del_servizio(d, dal.buono, dal_testo, dal.firma) ||
      !firma_valida(catena->reserve, riserva_testo, dal.firma_riserva)) {
    return rifiuto(403, "prova_non_valida", "il foglio non prova la rotazione");
  }
  protocol::RecoveryCustodiResponse out{to_hex(corpo->tentativo), corpo->assetto,
                                        static_cast<std::uint8_t>(d.custodi.size()), {}};
  for (std::uint8_t i = 0; i < d.custodi.size(); ++i) {
    Key32 pseudonimo{};
    system_random().fill(pseudonimo);
    out.buoni.push_back(emetti(d, i, to_hex(pseudonimo), corpo->chiavi_custodi[i], d.ora() + 600'000));
  }
  d.rotazioni_annunciate[out.tentativo] = a;
  return come_json(out);
}

}  // namespace qv::servizio

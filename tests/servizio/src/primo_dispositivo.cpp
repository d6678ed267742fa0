/*
 * Plays the first device of a test account against a Stato it holds by reference: it keeps the
 * account's signing seed and signs the device list, the prekeys and the access digest with it.
 * Construction registers the account; the later calls build a JSON body and pass it through chiedi
 * to the state's request handler. Each list change signs a copy of elenco_ one epoch higher, posts
 * it, and replaces elenco_ once the post is accepted. Linking also leaves a sealed busta for the
 * new device.
 */
#include "qv/servizio/primo_dispositivo.hpp"

#include <algorithm>

#include "corpi.hpp"
#include "qv/crypto/aead.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"

namespace qv::servizio {
namespace {

SecretKey32 casuale() {
  SecretKey32 out;
  system_random().fill(out.mut());
  return out;
}

}  // namespace

// The code's 96 bytes are three keys in a row: the signing key at 0 to 31, the DH key at 32 to 63,
// and at 64 to 95 the link key this seals to. The result is the hex of the ephemeral public key
// followed by the ciphertext, so whoever holds the link key's private half can derive the same
// key.
std::string sigilla_busta(const protocol::Busta& busta, std::span<const std::uint8_t, 96> codice) {
  protocol::DeviceLinkCode contenuto;
  std::copy(codice.begin(), codice.end(), contenuto.begin());
  Key32 chiave_del_legame;
  std::copy(codice.begin() + 64, codice.end(), chiave_del_legame.begin());
  const SecretKey32 effimera = casuale();
  const Key32 pubblica = crypto::x25519_public(effimera);
  const auto segreto = crypto::x25519(effimera, chiave_del_legame);
  // A link key of small order gives no shared secret, so the call throws before anything is
  // sealed.
  if (!segreto) throw std::runtime_error("chiave del collegamento di ordine piccolo");
  const SecretKey32 chiave = protocol::provisioning_key(*segreto, pubblica, contenuto);
  const std::string testo = protocol::json::to_json(busta);
  ByteWriter chiaro;
  // A zero byte, the JSON's length in three big-endian bytes, then the JSON: a text of 300 bytes
  // starts with 00 00 01 2c.
  chiaro.u8(0x00).u24_be(static_cast<std::uint32_t>(testo.size())).text(testo);
  ByteWriter dati_associati;
  // Opening needs these same associated bytes, which ties the ciphertext to the signing key of the
  // device being linked.
  dati_associati.text(protocol::kDeviceLinkPrefix).bytes(codice.first<32>());
  ByteWriter out;
  // The nonce can be constant because the key comes from an ephemeral drawn in this call and seals
  // this one message.
  out.bytes(pubblica).bytes(crypto::aead_seal(chiave.expose(), Nonce12{}, dati_associati.view(), chiaro.view()));
  return to_hex(out.view());
}

PrimoDispositivo::PrimoDispositivo(Stato& stato, std::string nome_utente)
    : stato_(stato),
      nome_utente_(std::move(nome_utente)),
      indirizzo_{protocol::RealmId::public_realm(), Uuid::random()},
      id_(Uuid::random()),
      firma_(casuale()) {
  identita_.verifying = crypto::ed25519_public_from_seed(firma_);
  // The private half is dropped at once, so this object can't compute a shared secret with its own
  // DH key.
  identita_.dh = crypto::x25519_public(casuale());
  system_random().fill(accesso_);
  const std::uint64_t ora = stato_.ora_ms();
  elenco_ = protocol::sign_device_list(indirizzo_, 1, {{id_, identita_, "principale", ora, std::nullopt, 0, 0}}, ora,
                                       firma_);
  if (auto ok = stato_.crea_account({elenco_, identita_.verifying, nome_utente_}); !ok) {
    throw std::runtime_error(ok.error());
  }
}

// Calls the handler directly, with no socket between. A status other than 200 is a failure, and
// the response body becomes the error text.
std::expected<void, std::string> PrimoDispositivo::chiedi(std::string percorso, std::string corpo) {
  const Risposta r = stato_.gestisci({"POST", std::move(percorso), "", {}, std::move(corpo)});
  if (r.stato != 200) return std::unexpected(r.corpo);
  return {};
}

std::expected<void, std::string> PrimoDispositivo::pubblica_prechiavi(std::uint32_t una_volta) {
  protocol::UploadKeysRequest corpo{indirizzo_, id_, std::nullopt, std::nullopt, {}, {}, {}};
  corpo.signed_prekey = protocol::make_signed_prekey(system_random(), 1, indirizzo_, id_, firma_).prekey;
  corpo.kem_last_resort = protocol::make_kem_prekey(system_random(), 2, indirizzo_, id_, firma_).prekey;
  corpo.kem_last_resort->last_resort = true;
  for (std::uint32_t i = 0; i < una_volta; ++i) {
    // Ids run from 100, clear of ids 1 and 2 used above: with una_volta at 20 they are 100 to 119.
    corpo.one_time_prekeys.push_back({100 + i, crypto::x25519_public(casuale())});
  }
  // The signed count must equal the number of one-time keys pushed above.
  corpo.proof = crypto::ed25519_sign(firma_, protocol::upload_keys_transcript(indirizzo_, id_, una_volta, 0));
  return chiedi("/v1/keys", protocol::json::to_json(corpo));
}

std::expected<void, std::string> PrimoDispositivo::pubblica_accesso() {
  // The digest is all that is published; collega gives the access bytes themselves to a linked
  // device, inside the sealed busta.
  const auto digest = to_hex(crypto::sha256(accesso_));
  const auto testo = protocol::access_digest_transcript(indirizzo_, digest, std::nullopt, 1);
  if (!testo) return std::unexpected(testo.error().text());
  const protocol::AccessPublication corpo{indirizzo_, digest, std::nullopt, 1, crypto::ed25519_sign(firma_, *testo)};
  return chiedi("/v1/access", protocol::json::to_json(corpo));
}

std::expected<Uuid, std::string> PrimoDispositivo::collega(std::string_view codice) {
  const auto letto = protocol::parse_device_link_code(codice);
  if (!letto) return std::unexpected("codice di collegamento illeggibile");
  protocol::IdentityPublic nuova;
  std::copy(letto->begin(), letto->begin() + 32, nuova.verifying.begin());
  std::copy(letto->begin() + 32, letto->begin() + 64, nuova.dh.begin());
  const Uuid id = Uuid::random();
  auto voci = elenco_.devices;
  const std::uint64_t ora = stato_.ora_ms();
  voci.push_back({id, nuova, "collegato", ora, std::nullopt, 0, 0});
  auto elenco = protocol::sign_device_list(indirizzo_, elenco_.epoch + 1, std::move(voci), ora, firma_);
  // On a refusal elenco_ keeps the old epoch, so the next change signs the same number again
  // instead of leaving a gap.
  if (auto ok = chiedi("/v1/devices", protocol::json::to_json(protocol::PubblicaElenco{elenco, std::nullopt})); !ok) {
    return std::unexpected(ok.error());
  }
  elenco_ = std::move(elenco);
  // The privacy bytes stay as a new account has them: contacts may add the user to groups and
  // call. Anything stricter would make every linked device refuse its contacts' group
  // invitations without a word.
  protocol::Busta busta;
  busta.address = indirizzo_;
  busta.username = nome_utente_;
  busta.device = id;
  busta.chiave_account = to_hex_secret(identita_.verifying);
  busta.access_key = to_hex_secret(accesso_);
  stato_.deposita(to_hex(nuova.verifying), sigilla_busta(busta, *letto));
  return id;
}

std::expected<void, std::string> PrimoDispositivo::revoca_se_stesso() {
  auto voci = elenco_.devices;
  const std::uint64_t ora = stato_.ora_ms();
  for (auto& voce : voci) {
    // The entry stays in the list with its revocation time; it is not erased.
    if (voce.id == id_) voce.revoked_at_ms = ora;
  }
  auto elenco = protocol::sign_device_list(indirizzo_, elenco_.epoch + 1, std::move(voci), ora, firma_);
  if (auto ok = chiedi("/v1/devices", protocol::json::to_json(protocol::PubblicaElenco{elenco, std::nullopt})); !ok) {
    return std::unexpected(ok.error());
  }
  elenco_ = std::move(elenco);
  return {};
}

std::expected<void, std::string> PrimoDispositivo::firma_capacita(const Uuid& dispositivo, std::uint64_t capacita) {
  auto voci = elenco_.devices;
  const auto voce = std::ranges::find(voci, dispositivo, &protocol::DeviceEntry::id);
  if (voce == voci.end()) return std::unexpected("dispositivo non nell'elenco: " + dispositivo.text());
  voce->capacita = capacita;
  auto elenco = protocol::sign_device_list(indirizzo_, elenco_.epoch + 1, std::move(voci), stato_.ora_ms(), firma_);
  if (auto ok = chiedi("/v1/devices", protocol::json::to_json(protocol::PubblicaElenco{elenco, std::nullopt})); !ok) {
    return std::unexpected(ok.error());
  }
  elenco_ = std::move(elenco);
  return {};
}

}  // namespace qv::servizio

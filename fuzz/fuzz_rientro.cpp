// A re-entry request, as the new device writes it and the service and the account's other
// devices read it: any text reads or fails, a request that reads writes text that reads back
// to the same request, and the service's checks take whatever it holds. The seeds pass every
// check, so that mutations reach the later ones.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "peer_keys.hpp"
#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/fiducia/rientro.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/crypto/signature.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

// The account the request re-enters: its key is the peer's identity, its list the peer's.
const SignedDeviceList& current_list() { return fuzz::peer_keys().device_list; }
const Key32& account_key() { return fuzz::peer_keys().bundle.identity.verifying; }

// The new device's request as it sends it: the next list, signed by the account key and naming
// the new device under its re-entry id, co-signed by the device still listed.
RientroRequest sample_request() {
  const auto& peer = fuzz::peer_keys();
  const auto nuovo = fuzz::identity_of("nuovo");
  RientroRequest r;
  r.address = peer.address;
  r.identity = identity_public_keys(nuovo);
  r.device = rejoin_device_id(account_key(), r.identity);
  const DeviceEntry entry{r.device, r.identity, "nuovo", 4000, std::nullopt, 0, 0};
  r.elenco = device_list_for_rientro(current_list(), entry, peer.bundle.identity, 4000, peer.identity.signing_seed, {})
                 .value();
  SeededRandom rng(5);
  r.signed_prekey = make_signed_prekey(rng, 1, r.address, r.device, nuovo.signing_seed).prekey;
  r.kem_last_resort = make_kem_prekey(rng, 2, r.address, r.device, nuovo.signing_seed).prekey;
  r.one_time_prekeys = {*peer.bundle.one_time_prekey};
  r.at_ms = 5000;
  const auto transcript = rientro_rotazione_transcript(r.address, r.elenco, r.device, r.identity, r.at_ms, r.rotazione);
  r.prova.value = ProvaDelRientro::Dispositivo{cofirma_sign(peer.device, transcript, peer.identity.signing_seed)};
  r.firma = crypto::ed25519_sign(nuovo.signing_seed, transcript);
  return r;
}

bool signed_by(const Key32& key, ByteView text, const Sig64& signature) {
  return crypto::verify_signature(key, text, signature).has_value();
}

// The checks the service makes, in its order, each reached only by a request that passed the
// ones before.
void check_as_the_service(const RientroRequest& r) {
  if (!(r.elenco.address == r.address) || !verify_device_list(r.elenco, account_key())) return;
  if (!check_device_list_update(r.elenco, account_key(), &current_list())) return;
  (void)holder_devices(r.elenco, account_key());
  if (r.device != rejoin_device_id(account_key(), r.identity) || !device_list_has_device(r.elenco, r.identity)) return;
  const Bytes transcript = rientro_rotazione_transcript(r.address, r.elenco, r.device, r.identity, r.at_ms, r.rotazione);
  if (!signed_by(r.identity.verifying, transcript, r.firma)) return;
  if (const auto* cofirma = std::get_if<ProvaDelRientro::Dispositivo>(&r.prova.value)) {
    for (const auto& e : current_list().devices) {
      if (e.active() && e.id == cofirma->cofirma.device) {
        (void)signed_by(e.identity.verifying, cofirma_transcript(cofirma->cofirma.device, transcript),
                        cofirma->cofirma.firma);
      }
    }
  }
  (void)signed_by(r.identity.verifying,
                  prekey_sig_transcript(kSignedPreKeyKind, r.address, r.device, r.signed_prekey.public_key),
                  r.signed_prekey.signature);
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  auto by_recovery = sample_request();
  by_recovery.prova.value = ProvaDelRientro::Recupero{
      BuonoCustode{2, "pseudonimo", ScopoBuono::Valutazione, 9000, "ab01", Sig64{5}}, Sig64{6}};
  AttoCatena act;
  act.address = by_recovery.address;
  act.chiave = by_recovery.identity;
  act.specie = static_cast<std::uint8_t>(SpecieAtto::Rotazione);
  by_recovery.rotazione = RotazioneDelRientro{act, "deposito", CustodiDellaRotazione{"tentativo", 1}};
  by_recovery.kem_one_time = {by_recovery.kem_last_resort};
  by_recovery.firma = crypto::ed25519_sign(
      fuzz::key_of("nuovo"), rientro_rotazione_transcript(by_recovery.address, by_recovery.elenco, by_recovery.device,
                                                          by_recovery.identity, by_recovery.at_ms, by_recovery.rotazione));
  std::vector<Bytes> out;
  for (const auto& request : {sample_request(), by_recovery}) {
    const auto text = serialize_rientro_request(request);
    out.emplace_back(text.begin(), text.end());
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = parse_rientro_request(text);
  if (!request) return 0;
  auto again = parse_rientro_request(serialize_rientro_request(*request));
  if (!again || !(*again == *request)) std::abort();
  check_as_the_service(*request);
  return 0;
}

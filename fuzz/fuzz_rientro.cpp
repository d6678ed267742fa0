// A re-entry request, as the new device writes it and the service and the account's other
// devices read it: any text reads or fails, a request that reads writes text that reads back
// to the same request, and the bytes its signatures cover can be made from whatever it holds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "peer_keys.hpp"
#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/fiducia/rientro.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

RientroRequest sample_request() {
  const auto& peer = fuzz::peer_keys();
  RientroRequest r;
  r.address = peer.address;
  r.elenco = peer.device_list;
  r.device = fuzz::uuid_of(5);
  r.identity = identity_public_keys(fuzz::identity_of("nuovo"));
  r.signed_prekey = peer.bundle.signed_prekey;
  r.kem_last_resort = peer.bundle.kem_prekey;
  r.one_time_prekeys = {*peer.bundle.one_time_prekey};
  r.at_ms = 5000;
  const auto transcript = rientro_transcript(r.address, r.elenco, r.device, r.identity, r.at_ms);
  r.prova.value = ProvaDelRientro::Dispositivo{cofirma_sign(peer.device, transcript, peer.identity.signing_seed)};
  r.firma = crypto::ed25519_sign(fuzz::key_of("nuovo"), transcript);
  return r;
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
  (void)rientro_rotazione_transcript(request->address, request->elenco, request->device, request->identity,
                                     request->at_ms, request->rotazione);
  (void)verify_device_list(request->elenco, request->identity.verifying);
  return 0;
}

// The signed list of service names arrives from the network and from the store. The first
// byte chooses what the rest is: a whole frame as received, or a list body that is framed
// and signed here with the root the registry trusts, so that the acceptance rules run on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/fiducia/identita.hpp"
#include "qv/test/name_list_builder.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

enum Form : std::uint8_t { kFrame, kSignedBody, kForms };

const SecretKey32 kRootSeed{std::array<std::uint8_t, 32>{1}};

const RadiceDellElenco& root() {
  static const RadiceDellElenco made{crypto::ed25519_public_from_seed(kRootSeed), false};
  return made;
}

Bytes signed_frame(ByteView body) {
  return test::frame(body, {{root().chiave, crypto::ed25519_sign(kRootSeed, name_list_signed_bytes(body))}});
}

// A list that follows the built-in one and revokes one of its delegations, so that a later
// list must keep the revocation.
ElencoDeiNomi held_list() {
  auto list = builtin_name_list();
  list.versione = 2;
  list.revoche.push_back({list.deleghe.front().tipo, list.deleghe.front().impronta, list.emesso});
  return list;
}

const RegistroDeiNomi& holding_registry() {
  static const RegistroDeiNomi made = [] {
    auto registry = registry_from_list(builtin_name_list());
    if (!accept_signed_name_list(registry, signed_frame(test::body(held_list())), std::span(&root(), 1))) std::abort();
    return registry;
  }();
  return made;
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  auto next = held_list();
  next.versione = 3;
  next.nomi_di_servizio.push_back("altro.morvane.invalid");
  next.deleghe.push_back({TipoDelega::altro("altro-tipo"), Bytes(32, 7), "nuova", next.emesso, next.scade});
  std::vector<Bytes> out;
  for (const auto& list : {held_list(), next}) {
    const auto body = test::body(list);
    out.push_back(seed_with(kSignedBody, body));
    out.push_back(seed_with(kFrame, signed_frame(body)));
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  const Bytes bytes = data[0] % kForms == kSignedBody ? signed_frame(rest) : Bytes(rest.begin(), rest.end());
  if (auto frame = read_signed_frame(bytes)) (void)read_name_list_body(frame->corpo);
  auto registry = holding_registry();
  const auto before = registry.corrente();
  auto accepted = accept_signed_name_list(registry, bytes, std::span(&root(), 1));
  if (!accepted) {
    if (!(registry.corrente() == before)) std::abort();
    return 0;
  }
  // An accepted list keeps every revocation of the one it replaces.
  for (const auto& r : before.revoche) {
    if (!is_revoked(registry, r.tipo, r.impronta)) std::abort();
  }
  (void)pinned_fingerprints(registry);
  (void)name_list_health(registry, registry.corrente().emesso);
  return 0;
}

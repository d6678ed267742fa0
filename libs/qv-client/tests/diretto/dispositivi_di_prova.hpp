#pragma once
// A device of the direct-stream tests: who it is, its identity key, and the verified list that
// names it, all drawn from one seed.

#include <cstdint>

#include "diretto/stretta_di_mano.hpp"
#include "qv/crypto/curve25519.hpp"

namespace qv::client::test {

struct Dispositivo {
  IdentitaDiretta chi;
  crypto::SigningSeed seme;
  protocol::SignedDeviceList elenco;
};

inline Dispositivo device(std::uint8_t seed) {
  SeededRandom random(seed);
  Key32 bytes{};
  bytes.fill(seed);
  Dispositivo d{{protocol::IdentityAddress{{}, Uuid::random(random)}, Uuid::random(random)},
                crypto::SigningSeed(bytes),
                {}};
  d.elenco.address = d.chi.indirizzo;
  protocol::DeviceEntry entry;
  entry.id = d.chi.dispositivo;
  entry.identity.verifying = crypto::ed25519_public_from_seed(d.seme);
  d.elenco.devices.push_back(entry);
  return d;
}

}  // namespace qv::client::test

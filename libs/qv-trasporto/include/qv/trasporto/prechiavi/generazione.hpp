#pragma once
// The prekeys this device publishes: made here, their secrets sealed into the store at once,
// their public halves returned for the upload.

#include <cstdint>
#include <vector>

#include "qv/crypto/mlkem.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "qv/store/base/store.hpp"

namespace qv::trasporto {

struct PrekeySet {
  protocol::SignedPreKey signed_prekey;
  protocol::KemPreKey kem_last_resort;
  // Equal lengths, same ids in the same order.
  std::vector<protocol::OneTimePreKey> one_time_prekeys;
  std::vector<protocol::KemPreKey> kem_one_time;
};

struct OneTimeBatch {
  std::vector<protocol::OneTimePreKey> one_time_prekeys;
  std::vector<protocol::KemPreKey> kem_one_time;
};

// A batch made away from the store, its secrets kept for the store: the making (a KEM key pair and
// a signature a key) is nearly all of a batch's cost and needs no store.
struct MadeOneTimeBatch {
  OneTimeBatch batch;
  // By position, as the batch's lists.
  std::vector<SecretKey32> one_time_secrets;
  std::vector<crypto::mlkem::SecretKey> kem_secrets;
};

// ids first_id .. first_id + count - 1 in both lists.
[[nodiscard]] MadeOneTimeBatch generate_one_time_prekeys(const protocol::IdentityAddress& address, const Uuid& device,
                                                         const SecretKey32& signing_key, std::uint32_t first_id,
                                                         std::uint32_t count, RandomSource& random = system_random());
// A store failure drops the batch but leaves the secrets already written.
[[nodiscard]] store::Result<OneTimeBatch> store_one_time_prekeys(store::Store& store, MadeOneTimeBatch made);

// Both steps at once.
[[nodiscard]] store::Result<OneTimeBatch> make_one_time_prekeys(store::Store& store, const protocol::IdentityAddress& address,
                                                  const Uuid& device, const SecretKey32& signing_key,
                                                  std::uint32_t first_id, std::uint32_t count,
                                                  RandomSource& random = system_random());

// A new device's whole set. now_ms: the time of the set, recorded as the last renewal.
[[nodiscard]] store::Result<PrekeySet> make_prekey_set(store::Store& store, const protocol::IdentityAddress& address,
                                         const Uuid& device, const SecretKey32& signing_key, std::uint32_t count,
                                         std::uint64_t now_ms, RandomSource& random = system_random());

}  // namespace qv::trasporto

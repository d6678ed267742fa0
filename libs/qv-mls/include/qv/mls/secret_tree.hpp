#pragma once
// The secret tree of one epoch: a handshake and an application hash ratchet per leaf, each
// derived on first use, with every secret deleted as soon as what it yields is derived.
// Keys of skipped generations are kept for out-of-order messages within a window.

#include <cstdint>
#include <expected>
#include <map>

#include "qv/mls/crypto.hpp"
#include "qv/mls/error.hpp"
#include "qv/mls/tls.hpp"
#include "qv/mls/tree_math.hpp"

namespace qv::mls {

struct SecretTreeLimits {
  // How many generations behind the newest one a key is still kept for.
  std::uint32_t out_of_order_tolerance = 1000;
  // How far past the next expected generation a message may jump.
  std::uint32_t maximum_forward_distance = 1000;
};

enum class RatchetType { Handshake, Application };

struct RatchetKey {
  std::uint32_t generation = 0;
  AeadKey key;
  AeadNonce nonce{};
};

class SecretTree {
 public:
  SecretTree(const HashSecret& encryption_secret, std::uint32_t n_leaves, SecretTreeLimits limits = {});

  std::uint32_t leaf_count() const { return n_leaves_; }

  // The next key for sending from `leaf`; it is used up at once.
  [[nodiscard]] std::expected<RatchetKey, MlsError> next_key(tree::LeafIndex leaf, RatchetType type);
  // The key of a received generation. It stays until `consume` so that a message that
  // fails to decrypt does not use it up.
  [[nodiscard]] std::expected<RatchetKey, MlsError> key_for(tree::LeafIndex leaf, RatchetType type, std::uint32_t generation);
  void consume(tree::LeafIndex leaf, RatchetType type, std::uint32_t generation);

  // The whole state, secrets and kept keys included, for the member's storage.
  void tls_write(tls::Writer& w) const;
  [[nodiscard]] static std::expected<SecretTree, MlsError> tls_read(tls::Reader& r);

 private:
  struct Ratchet {
    HashSecret secret;
    std::uint32_t next_generation = 0;
    bool exhausted = false;
    std::map<std::uint32_t, RatchetKey> kept;
  };
  struct LeafRatchets {
    Ratchet handshake;
    Ratchet application;
  };

  [[nodiscard]] std::expected<Ratchet*, MlsError> ratchet(tree::LeafIndex leaf, RatchetType type);
  [[nodiscard]] std::expected<HashSecret, MlsError> take_leaf_secret(tree::LeafIndex leaf);
  // Derives the key of the ratchet's next generation and moves the ratchet past it.
  [[nodiscard]] static std::expected<RatchetKey, MlsError> advance(Ratchet& ratchet);
  static void write_ratchet(tls::Writer& w, const Ratchet& ratchet);
  [[nodiscard]] static std::expected<Ratchet, MlsError> read_ratchet(tls::Reader& r);
  void forget_old(Ratchet& ratchet, std::uint32_t newest) const;

  std::uint32_t n_leaves_;
  SecretTreeLimits limits_;
  std::map<tree::NodeIndex, HashSecret> nodes_;
  std::map<tree::LeafIndex, LeafRatchets> leaves_;
};

}  // namespace qv::mls

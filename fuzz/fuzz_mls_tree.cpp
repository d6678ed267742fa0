// A ratchet tree as a Welcome's ratchet_tree extension carries it, and a member's stored
// state: whatever is accepted must survive every check a joiner runs on it.
#include <cstddef>
#include <cstdint>

#include "qv/mls/ratchet_tree.hpp"
#include "qv/mls/storage.hpp"
#include "qv/mls/tls.hpp"
#include "mls_fixture.hpp"
#include "seeds.hpp"

std::vector<qv::Bytes> qv::fuzz::seeds() {
  const auto& bob = *mls_fixture().bob;
  qv::mls::Storage storage;
  if (!bob.save(storage)) std::abort();
  const auto serialized = storage.serialize().value();
  return {qv::mls::tls::encode(bob.state().tree.to_wire()).value(), qv::Bytes(serialized.begin(), serialized.end())};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qv::ByteView input(data, size);
  static_cast<void>(qv::mls::Storage::deserialize(input));
  auto nodes = qv::mls::tls::decode<qv::mls::RatchetTree>(input);
  if (!nodes) return 0;
  auto tree = qv::mls::PublicTree::from_wire(std::move(*nodes));
  if (!tree) return 0;
  static_cast<void>(tree->tree_hashes());
  static_cast<void>(tree->verify_parent_hashes());
  static_cast<void>(tree->verify_unique_keys());
  for (std::uint32_t i = 0; i < tree->leaf_count(); ++i) static_cast<void>(tree->filtered_direct_path(i));
  // Back to the wire form, it must give the same bytes.
  auto again = qv::mls::tls::encode(tree->to_wire());
  if (!again || !std::equal(again->begin(), again->end(), input.begin(), input.end())) __builtin_trap();
  return 0;
}

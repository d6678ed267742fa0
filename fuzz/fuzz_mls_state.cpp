// A member's stored group state, read back from the client's sealed storage: the whole
// storage as it serialises, or one group's state and tree records. Whatever loads saves
// records that load back to a state that saves the same, and a loaded group can encrypt.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "mls_fixture.hpp"
#include "qv/mls/group_codec.hpp"
#include "qv/mls/storage.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::mls;

enum Input : std::uint8_t { kStorage, kRecords, kInputs };

void check_saves_stably(const GroupState& state) {
  auto saved = encode_group_state(state);
  auto tree = encode_group_tree(state);
  if (!saved || !tree) std::abort();
  auto reloaded = decode_group_state(*saved, *tree);
  if (!reloaded) std::abort();
  auto again = encode_group_state(*reloaded);
  auto tree_again = encode_group_tree(*reloaded);
  if (!again || !tree_again || *again != *saved || *tree_again != *tree) std::abort();
}

void load(ByteView bytes) {
  auto entries = Storage::deserialize(bytes);
  if (!entries) return;
  const Storage storage(std::move(*entries));
  auto group = MlsGroup::load(storage, fuzz::mls_fixture().bob->group_id());
  if (!group) return;
  check_saves_stably(group->state());
  SeededRandom random(10);
  (void)group->encrypt_application(as_bytes("dopo"), {}, random);
}

// The first two bytes give the state record's length; the tree record follows it.
void decode(ByteView bytes) {
  if (bytes.size() < 2) return;
  const std::size_t n = std::min<std::size_t>(std::size_t{bytes[0]} << 8 | bytes[1], bytes.size() - 2);
  const auto state = bytes.subspan(2, n);
  const auto tree = bytes.subspan(2 + n);
  auto decoded = decode_group_state(state, tree);
  if (!decoded) return;
  check_saves_stably(*decoded);
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto& f = mls_fixture();
  Storage storage;
  if (!f.bob->save(storage) || !store_key_package(storage, f.carol_bundle)) std::abort();
  const auto state = encode_group_state(f.bob->state()).value();
  const auto tree = encode_group_tree(f.bob->state()).value();
  Bytes records{static_cast<std::uint8_t>(state.size() >> 8), static_cast<std::uint8_t>(state.size())};
  records.insert(records.end(), state.begin(), state.end());
  records.insert(records.end(), tree.begin(), tree.end());
  const auto serialized = storage.serialize().value();
  return {seed_with(kStorage, serialized), seed_with(kRecords, records)};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  if (data[0] % kInputs == kStorage) {
    load(rest);
  } else {
    decode(rest);
  }
  return 0;
}

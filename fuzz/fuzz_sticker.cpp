// A sticker of the user's collection as the store reads it back from its sealed payload, which a
// damaged or altered file may hold anything in: the emoji's length, the emoji, the image. A
// payload that reads gives a sticker that the store writes and reads back the same; one that
// does not read is left out of the collection, never a failure of the listing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qv/crypto/cursor.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/messaggi/stickers.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;

Bytes payload(std::string_view emoji, ByteView image) {
  ByteWriter out;
  out.u32_be(static_cast<std::uint32_t>(emoji.size())).text(emoji).bytes(image);
  return out.finish();
}

store::Store& collection_store() {
  static store::Store s = [] {
    auto opened = store::store_open_in_memory(SecretKey32{});
    if (!opened) std::abort();
    return std::move(*opened);
  }();
  return s;
}

}  // namespace

std::vector<qv::Bytes> qv::fuzz::seeds() {
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return {payload("", png), payload("\xf0\x9f\x98\x80", png), payload("\xff", {})};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& s = collection_store();
  const Bytes sealed = store::seal_blob(s.root_key(), {data, size});
  {
    auto put = s.connection().prepare("INSERT OR REPLACE INTO stickers (id, sealed, at_ms) VALUES ('letto', ?1, 1)");
    if (!put || !put->bind_all(sealed).run()) std::abort();
  }
  auto listed = store::stickers_recent(s, 200);
  auto one = store::sticker_get(s, "letto");
  if (!listed || !one) std::abort();
  if (listed->size() != (*one ? 1U : 0U)) std::abort();
  if (!*one) return 0;
  const store::Sticker& read = **one;
  if (read.image.size() > size || (read.emoji && read.emoji->empty())) std::abort();
  if (!store::sticker_put(s, "scritto", read.image, read.emoji, 2)) std::abort();
  auto again = store::sticker_get(s, "scritto");
  if (!again || !*again || (*again)->image != read.image || (*again)->emoji != read.emoji) std::abort();
  if (!store::sticker_delete(s, "scritto")) std::abort();
  return 0;
}

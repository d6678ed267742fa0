/*
 * Keeps each sticker as one row whose emoji and image are sealed together under the store's root
 * key. The id and time stay in plain columns, so rows can be found, sorted and deleted without
 * opening them. sticker_put packs the payload and read_sticker unpacks it, so the two must change
 * together.
 */
#include "qv/store/messaggi/stickers.hpp"

#include "qv/crypto/cursor.hpp"
#include "qv/protocol/comune/utf8.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {

Result<void> sticker_put(Store& store, std::string_view id, ByteView image, std::optional<std::string_view> emoji,
                         std::int64_t at_ms) {
  auto text = emoji.value_or(std::string_view());
  ByteWriter payload;
  // The layout is a four-byte big-endian length, the emoji text, then the image up to the end. A
  // 4-byte emoji with a 1000-byte image makes 1008 bytes; without an emoji the length is 0.
  payload.u32_be(static_cast<std::uint32_t>(text.size())).text(text).bytes(image);
  auto plain = payload.finish();
  auto sealed = seal_blob(store.root_key(), plain, store.random());
  // The unsealed copy is wiped as soon as the sealed one exists.
  secure_wipe(plain.data(), plain.size());
  QV_TRY(auto stmt, store.connection().prepare("INSERT OR REPLACE INTO stickers (id, sealed, at_ms) VALUES (?1, ?2, ?3)"));
  stmt.bind_all(id, sealed, at_ms);
  return stmt.run();
}

Result<void> sticker_delete(Store& store, std::string_view id) {
  QV_TRY(auto stmt, store.connection().prepare("DELETE FROM stickers WHERE id = ?1"));
  stmt.bind(1, id);
  return stmt.run();
}

Result<std::uint64_t> sticker_count(Store& store) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT COUNT(*) FROM stickers"));
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto count, stmt.i64(0));
  return static_cast<std::uint64_t>(count);
}

namespace {

// None when the payload is too short for its own length.
std::optional<Sticker> read_sticker(std::string id, ByteView payload) {
  ByteReader in(payload);
  auto length = in.u32_be();
  if (!length) return std::nullopt;
  auto emoji = in.take(*length);
  if (!emoji) return std::nullopt;
  Sticker sticker{std::move(id), {}, {}};
  std::string text(emoji->begin(), emoji->end());
  // An empty or malformed emoji costs only itself: the sticker is still returned with its image.
  if (!text.empty() && protocol::is_utf8(text)) sticker.emoji = std::move(text);
  auto image = in.rest();
  sticker.image.assign(image.begin(), image.end());
  return sticker;
}

}  // namespace

// A row that does not open fails the whole list, while one that opens with a malformed payload is
// left out, so fewer than limit may come back.
Result<std::vector<Sticker>> stickers_recent(Store& store, std::uint64_t limit) {
  QV_TRY(auto stmt, store.connection().prepare("SELECT id, sealed FROM stickers ORDER BY at_ms DESC LIMIT ?1"));
  stmt.bind(1, limit);
  std::vector<Sticker> out;
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return out;
    QV_TRY(auto id, stmt.text(0));
    QV_TRY(auto sealed, stmt.blob(1));
    QV_TRY(auto payload, open_sealed_blob(store.root_key(), sealed));
    if (auto sticker = read_sticker(std::move(id), payload)) out.push_back(std::move(*sticker));
  }
}

Result<std::optional<Sticker>> sticker_get(Store& store, std::string_view id) {
  using Out = std::optional<Sticker>;
  QV_TRY(auto stmt, store.connection().prepare("SELECT sealed FROM stickers WHERE id = ?1"));
  stmt.bind(1, id);
  QV_TRY(bool row, stmt.step());
  if (!row) return Out{};
  QV_TRY(auto sealed, stmt.blob(0));
  QV_TRY(auto payload, open_sealed_blob(store.root_key(), sealed));
  // A malformed payload reads as none, just like an unknown id.
  return read_sticker(std::string(id), payload);
}

}  // namespace qv::store

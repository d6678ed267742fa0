#pragma once
// Archives for the tests, sealed under a key that costs nothing to derive, and the places
// of their frames.

#include <string>
#include <vector>

#include <sodium.h>

#include "qv/crypto/hex.hpp"

#include "qv/export/contenitore.hpp"
#include "qv/export/lettore.hpp"
#include "qv/export/scrittore.hpp"

namespace qv::esportazione::prova {

inline std::expected<SecretKey32, ExportError> derive_quickly(std::string_view passphrase, ByteView salt) {
  SecretKey32 key;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, key.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size());
  crypto_generichash_update(&state, salt.data(), salt.size());
  crypto_generichash_final(&state, key.data(), key.size());
  return key;
}

inline constexpr std::string_view kPassphrase = "cavallo batteria graffetta";

// Where each frame stands: [start, end) of its length prefix and bytes; the header first.
struct Posto {
  std::size_t start;
  std::size_t end;
};
inline std::vector<Posto> frame_places(const Bytes& archive) {
  std::vector<Posto> out;
  std::size_t at = kMagia.size();
  while (at + 4 <= archive.size()) {
    const std::size_t length = (std::size_t{archive[at]} << 24) | (std::size_t{archive[at + 1]} << 16) |
                               (std::size_t{archive[at + 2]} << 8) | archive[at + 3];
    out.push_back({at, at + 4 + length});
    at += 4 + length;
  }
  return out;
}

// Reads every body frame; the first error otherwise.
inline std::expected<std::vector<Frame>, ExportError> read_all(ByteView archive,
                                                               std::optional<std::string_view> passphrase,
                                                               const DerivaChiave& derive = derive_quickly) {
  auto reader = ExportReader::open(archive, passphrase, derive);
  if (!reader) return std::unexpected(reader.error());
  std::vector<Frame> out;
  while (true) {
    auto frame = reader->next();
    if (!frame) return std::unexpected(frame.error());
    if (!*frame) return out;
    out.push_back(std::move(**frame));
  }
}

// An archive laid out by hand, rules unchecked: the header, then each frame sealed under
// `key` with its counter when there is a key.
inline Bytes assemble(const Intestazione& header, const std::optional<SecretKey32>& key,
                      const std::vector<Frame>& frames) {
  ByteWriter w;
  w.bytes(kMagia);
  const Bytes h = encode_header(header);
  w.u32_be(static_cast<std::uint32_t>(h.size())).bytes(h);
  std::uint64_t n = 0;
  for (const auto& f : frames) {
    const SecretBytes item = encode_frame(f);
    const Bytes out = key ? seal_frame(*key, n++, item) : Bytes(item.begin(), item.end());
    w.u32_be(static_cast<std::uint32_t>(out.size())).bytes(out);
  }
  return w.finish();
}

inline Intestazione sealed_header(Scopo purpose, std::uint16_t version) {
  Intestazione h;
  h.version = version;
  h.purpose = purpose;
  h.created_at_ms = 1'700'000'000'000;
  h.salt = std::string(64, 'a');
  h.note = archive_note(purpose, true);
  return h;
}

inline SecretKey32 quick_key(const Intestazione& h) {
  return *derive_quickly(kPassphrase, *from_hex(*h.salt));
}

}  // namespace qv::esportazione::prova

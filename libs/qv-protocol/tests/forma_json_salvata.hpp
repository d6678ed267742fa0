#pragma once
// A session in the stored form that came before the binary one, as users' disks still hold it:
// the byte 0x01, the record's JSON without the KEM keys, the byte that says which keys follow,
// then each key's bytes, framed. A secret key that is not hex stays in the JSON.

#include <utility>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"

namespace qv::protocol::test {

inline SecretBytes stored_in_json_form(SessionSnapshot s) {
  auto& r = s.ratchet;
  std::uint8_t present = 0;
  SecretByteWriter keys;
  if (r.kem_self) {
    if (auto decoded = decode_hex_secret(*r.kem_self)) {
      present |= 1;
      keys.framed(*decoded);
      r.kem_self.reset();
    }
  }
  const std::pair<std::optional<Bytes>*, std::uint8_t> bytes_keys[] = {
      {&r.kem_advertise, 2}, {&r.kem_out, 4}, {&r.kem_peer, 8}};
  for (const auto& [key, bit] : bytes_keys) {
    if (!*key) continue;
    present |= bit;
    keys.framed(**key);
    key->reset();
  }
  SecretByteWriter out;
  out.u8(0x01).framed(session_snapshot_to_json(s)).u8(present).bytes(keys.view());
  return out.finish();
}

}  // namespace qv::protocol::test

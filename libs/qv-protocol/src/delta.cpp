/*
 * Applies a delta of hex-coded groups and loose entries to a participant's state. The whole delta
 * is decoded first, then compared with the state unless forced, and the state changes only after
 * both steps, so a malformed text or a conflict leaves it as it was. Group conflicts rest on
 * digest_of_entries, loose ones on follows_loose.
 */
#include "qv/protocol/delta.hpp"

#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::protocol {
namespace {

struct GruppoDecodificato {
  Bytes id;
  // Borrowed from the delta, which has to outlive this value.
  const GruppoDopo* dopo;
  std::map<Bytes, SecretBytes> voci;
};

struct ScioltaDecodificata {
  Bytes chiave;
  const ScioltaDopo* dopo;
  std::optional<SecretBytes> valore;
};

// True if the entry is still as the change expects, or already holds the result, so a loose change
// that was applied before raises no conflict. An absent entry fits when prima is absent or when
// the change is a removal.
bool follows_loose(const std::optional<SecretBytes>& current, const ScioltaDopo& change,
                   const std::optional<SecretBytes>& after) {
  const bool matches_before =
      current ? change.prima && to_hex(crypto::sha256(*current)) == *change.prima : !change.prima;
  const bool matches_after = current ? after && *after == *current : !after;
  return matches_before || matches_after;
}

}  // namespace

// The map's key order fixes the digest, whatever the order of insertion.
Digest32 digest_of_entries(const std::map<Bytes, SecretBytes>& entries) {
  // Each part is hashed after its 8-byte big-endian length, and in place: no copy of a value.
  std::vector<ByteView> parts;
  parts.reserve(entries.size() * 2);
  for (const auto& [key, value] : entries) {
    parts.push_back(key);
    parts.push_back(value);
  }
  return crypto::sha256_of_parts(parts);
}

// An empty list means applied; otherwise it names the conflicting ids and nothing was written.
json::Result<std::vector<std::string>> apply_delta(VociDelPartecipante& state, const Delta& delta, bool force) {
  std::vector<GruppoDecodificato> gruppi;
  gruppi.reserve(delta.gruppi.size());
  for (const auto& g : delta.gruppi) {
    auto id = json::decode_hex_text(g.id);
    if (!id) return std::unexpected(std::move(id).error());
    GruppoDecodificato out{std::move(*id), &g, {}};
    for (const auto& [k, v] : g.voci) {
      auto key = json::decode_hex_text(k);
      if (!key) return std::unexpected(std::move(key).error());
      auto value = json::decode_hex_secret_text(v);
      if (!value) return std::unexpected(std::move(value).error());
      out.voci.insert_or_assign(std::move(*key), std::move(*value));
    }
    gruppi.push_back(std::move(out));
  }
  std::vector<ScioltaDecodificata> sciolte;
  sciolte.reserve(delta.sciolte.size());
  for (const auto& s : delta.sciolte) {
    auto key = json::decode_hex_text(s.chiave);
    if (!key) return std::unexpected(std::move(key).error());
    ScioltaDecodificata out{std::move(*key), &s, std::nullopt};
    if (s.dopo) {
      auto value = json::decode_hex_secret_text(*s.dopo);
      if (!value) return std::unexpected(std::move(value).error());
      out.valore = std::move(*value);
    }
    sciolte.push_back(std::move(out));
  }

  if (!force) {
    static const std::map<Bytes, SecretBytes> kNone;
    std::vector<std::string> conflicts;
    for (const auto& g : gruppi) {
      auto it = state.gruppi.find(g.id);
      // A group the state lacks is compared as an empty one, so prima must then be the digest of
      // no entries.
      const auto& current = it == state.gruppi.end() ? kNone : it->second;
      if (to_hex(digest_of_entries(current)) != g.dopo->prima) conflicts.push_back(g.dopo->id);
    }
    for (const auto& s : sciolte) {
      auto it = state.sciolte.find(s.chiave);
      std::optional<SecretBytes> current;
      if (it != state.sciolte.end()) current = it->second;
      if (!follows_loose(current, *s.dopo, s.valore)) conflicts.push_back(s.dopo->chiave);
    }
    if (!conflicts.empty()) return conflicts;
  }

  // The group is replaced whole: a key missing from the delta's entries disappears from the state.
  for (auto& g : gruppi) state.gruppi.insert_or_assign(std::move(g.id), std::move(g.voci));
  for (auto& s : sciolte) {
    if (s.valore) {
      state.sciolte.insert_or_assign(std::move(s.chiave), std::move(*s.valore));
    } else {
      state.sciolte.erase(s.chiave);
    }
  }
  return std::vector<std::string>{};
}

}  // namespace qv::protocol

/*
 * Computes what changed between two states of one participant, and applies such a change to stored
 * entries. Storage is first split into groups and loose entries by a function the caller supplies.
 * A changed group travels whole with a digest of its earlier content, and a loose entry travels
 * alone with the hash of its earlier value. Those digests let the receiving side see whether its
 * own state is the one the delta started from.
 */
#include "qv/protocol/gruppi/delta.hpp"

#include <set>
#include <string_view>

#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::protocol {
namespace {

struct GruppoDecodificato {
  Bytes id;
  // Points into the caller's Delta, which must outlive this record.
  const GruppoDopo* dopo;
  std::map<Bytes, SecretBytes> voci;
};

struct ScioltaDecodificata {
  Bytes chiave;
  const ScioltaDopo* dopo;
  // Empty means that the entry is to be removed.
  std::optional<SecretBytes> valore;
};

// Accepts a loose entry that is either as it was before the change or already as the change leaves
// it. If the delta removes a key that is already gone, prima is set and does not match, but the
// absent after value does, so repeating the removal is no conflict.
bool follows_loose(const std::optional<SecretBytes>& current, const ScioltaDopo& change,
                   const std::optional<SecretBytes>& after) {
  const bool matches_before =
      current ? change.prima && to_hex(crypto::sha256(*current)) == *change.prima : !change.prima;
  const bool matches_after = current ? after && *after == *current : !after;
  return matches_before || matches_after;
}

template <class K, class V>
std::set<K> keys_of(const std::map<K, V>& a, const std::map<K, V>& b) {
  std::set<K> out;
  for (const auto& [k, v] : a) out.insert(k);
  for (const auto& [k, v] : b) out.insert(k);
  return out;
}

template <class V>
const V* find_in(const std::map<Bytes, V>& map, const Bytes& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// The texts of `from` that `without` lacks, in the order of `from`.
std::vector<std::string> missing_from(const std::vector<std::string>& from, const std::vector<std::string>& without) {
  // Holds views into the caller's strings, which stay alive for the whole call, so no text is
  // copied.
  const std::set<std::string_view> there(without.begin(), without.end());
  std::vector<std::string> out;
  for (const auto& t : from) {
    if (!there.contains(t)) out.push_back(t);
  }
  return out;
}

}  // namespace

// The first key or value that is not valid hex fails the whole read, with no partial result.
json::Result<VociDelPartecipante> voci_del_partecipante(const ParticipantState& state,
                                                        const GruppoDellaChiave& group_of) {
  auto pairs = json::from_json<std::vector<std::pair<std::string, SecretString>>>(state.storage);
  if (!pairs) return std::unexpected(std::move(pairs).error());
  VociDelPartecipante out;
  for (const auto& [k, v] : *pairs) {
    auto key = json::decode_hex_text(k);
    if (!key) return std::unexpected(std::move(key).error());
    auto value = json::decode_hex_secret_text(v);
    if (!value) return std::unexpected(std::move(value).error());
    if (auto group = group_of(*key)) {
      // A key that appears twice in the storage keeps its last value.
      out.gruppi[std::move(*group)].insert_or_assign(std::move(*key), std::move(*value));
    } else {
      out.sciolte.insert_or_assign(std::move(*key), std::move(*value));
    }
  }
  return out;
}

// The order of entries in storage does not matter, as both sides are compared as maps. Walking the
// sorted union of keys also gives the delta a stable order.
json::Result<Delta> participant_state_delta(const ParticipantState& now, const ParticipantState& base,
                                            const GruppoDellaChiave& group_of) {
  if (now.signer != base.signer || now.identity != base.identity) {
    return std::unexpected(json::JsonError::data("il delta si calcola fra due stati dello stesso partecipante"));
  }
  auto after = voci_del_partecipante(now, group_of);
  if (!after) return std::unexpected(std::move(after).error());
  auto before = voci_del_partecipante(base, group_of);
  if (!before) return std::unexpected(std::move(before).error());

  // Stands for a group absent on one side, so absent and empty groups compare equal and share one
  // digest.
  static const std::map<Bytes, SecretBytes> kNone;
  Delta delta;
  delta.firmatario = signer_digest(now);
  for (const auto& id : keys_of(after->gruppi, before->gruppi)) {
    const auto* then = find_in(before->gruppi, id);
    const auto* later = find_in(after->gruppi, id);
    const auto& old_entries = then ? *then : kNone;
    const auto& new_entries = later ? *later : kNone;
    if (old_entries == new_entries) continue;
    GruppoDopo g{to_hex(id), to_hex(digest_of_entries(old_entries)), {}};
    // All the new entries are written, not only those that differ. A group that has disappeared is
    // sent with no entries.
    for (const auto& [k, v] : new_entries) g.voci.emplace_back(to_hex(k), to_hex_secret(v));
    delta.gruppi.push_back(std::move(g));
  }
  for (const auto& key : keys_of(after->sciolte, before->sciolte)) {
    const auto* then = find_in(before->sciolte, key);
    const auto* later = find_in(after->sciolte, key);
    if (then && later && *then == *later) continue;
    // The two optionals tell the case: only dopo set is an addition, only prima a removal, both a
    // change of value.
    ScioltaDopo s{to_hex(key), std::nullopt, std::nullopt};
    if (then) s.prima = to_hex(crypto::sha256(*then));
    if (later) s.dopo = to_hex_secret(*later);
    delta.sciolte.push_back(std::move(s));
  }
  delta.pubblicate_aggiunte = missing_from(now.pubblicate, base.pubblicate);
  delta.pubblicate_tolte = missing_from(base.pubblicate, now.pubblicate);
  if (now.ripiego != base.ripiego) delta.ripiego_dopo = now.ripiego;
  return delta;
}

std::string signer_digest(const ParticipantState& state) { return to_hex(crypto::sha256(as_bytes(state.signer))); }

// The map's sorted order makes the digest depend on content alone. The parts are views into
// entries, which must not change before the hash is done.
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

// Works in three steps: decode everything, look for conflicts, then write. Bad hex gives an error
// and a conflict gives the ids concerned, in both cases with the state untouched; an empty list
// means the delta was applied. Only groups and loose entries are handled here, so the delta's
// other fields are left to the caller. With force the conflict check is skipped, but not the
// decoding.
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
      const auto& current = it == state.gruppi.end() ? kNone : it->second;
      // A group must match its earlier digest exactly; unlike a loose entry, one already at its
      // new content is reported when that differs from the old.
      if (to_hex(digest_of_entries(current)) != g.dopo->prima) conflicts.push_back(g.dopo->id);
    }
    for (const auto& s : sciolte) {
      auto it = state.sciolte.find(s.chiave);
      std::optional<SecretBytes> current;
      if (it != state.sciolte.end()) current = it->second;
      if (!follows_loose(current, *s.dopo, s.valore)) conflicts.push_back(s.dopo->chiave);
    }
    // All conflicts are gathered before returning, so the caller sees the full list and nothing is
    // half applied.
    if (!conflicts.empty()) return conflicts;
  }

  // Replaces the whole group rather than merging, so entries missing from the delta disappear. The
  // decoded values are moved out, which is why this must come last.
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

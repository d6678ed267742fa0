#pragma once
// The change a recorded group transition made to the participant's stored entries, so that
// another process holding a newer state can merge the same change.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/gruppi/partecipante.hpp"

namespace qv::protocol {

// Every entry of one group after the change; keys and values in hex.
struct GruppoDopo {
  std::string id;
  // Lower-case hex digest of the group's entries before the change.
  std::string prima;
  std::vector<std::pair<std::string, SecretString>> voci;

  bool operator==(const GruppoDopo&) const = default;
};

// One changed entry that belongs to no group.
struct ScioltaDopo {
  std::string chiave;
  // Lower-case hex SHA-256 of the value before; none when the entry did not exist.
  std::optional<std::string> prima;
  // The value after, in hex; none when the change removed the entry.
  std::optional<SecretString> dopo;

  bool operator==(const ScioltaDopo&) const = default;
};

struct Delta {
  // Lower-case hex SHA-256 of the signer text: names the participant without carrying its key.
  std::string firmatario;
  std::vector<GruppoDopo> gruppi;
  std::vector<ScioltaDopo> sciolte;
  std::vector<std::string> pubblicate_aggiunte;
  std::vector<std::string> pubblicate_tolte;
  // The whole fallback list after the change, when it changed: an older fallback still
  // offered to peers must survive a merge, and so must its removal.
  std::optional<std::vector<Ripiego>> ripiego_dopo;

  bool operator==(const Delta&) const = default;
};

// The participant's stored entries as the group layer sorts them: under their group, or loose.
struct VociDelPartecipante {
  std::map<Bytes, std::map<Bytes, SecretBytes>> gruppi;
  std::map<Bytes, SecretBytes> sciolte;

  bool operator==(const VociDelPartecipante&) const = default;
};

// The `firmatario` of a state: hex SHA-256 of its signer text.
std::string signer_digest(const ParticipantState& state);

// SHA-256 over each entry in key order: key length (8 bytes, big-endian), key, value length, value.
Digest32 digest_of_entries(const std::map<Bytes, SecretBytes>& entries);

// Which group a storage key belongs to, none for a loose entry; the MLS library's key layout
// decides, so its owner supplies it.
using GruppoDellaChiave = std::function<std::optional<Bytes>(ByteView key)>;

// The state's storage text (an array of [key, value] hex pairs) decoded and sorted.
[[nodiscard]] json::Result<VociDelPartecipante> voci_del_partecipante(const ParticipantState& state,
                                                        const GruppoDellaChiave& group_of);

// What changed from `base` to `now`: every group whose entries differ, with all its entries
// after; every loose entry that differs; the published references added and removed; and the
// whole fallback list when it changed. Two states of different participants (another signer
// or identity) have no delta.
[[nodiscard]] json::Result<Delta> participant_state_delta(const ParticipantState& now, const ParticipantState& base,
                                            const GruppoDellaChiave& group_of);

// Merges a delta. Every text is decoded and every entry checked before anything is written:
// a text that is not hex fails with the hex decoder's error, and unless `force` is set a
// group or loose entry that the delta does not follow is a conflict. On either the state is
// left as it was; the conflicting `id` and `chiave` texts are returned (none: merged).
[[nodiscard]] json::Result<std::vector<std::string>> apply_delta(VociDelPartecipante& state, const Delta& delta, bool force);

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<GruppoDopo> {
  static constexpr std::string_view expecting = "struct GruppoDopo";
  static constexpr auto fields = Fields{
      field("id", &GruppoDopo::id),
      field("prima", &GruppoDopo::prima),
      field("voci", &GruppoDopo::voci),
  };
};

template <>
struct Record<ScioltaDopo> {
  static constexpr std::string_view expecting = "struct ScioltaDopo";
  static constexpr auto fields = Fields{
      field("chiave", &ScioltaDopo::chiave),
      field("prima", &ScioltaDopo::prima),
      field("dopo", &ScioltaDopo::dopo),
  };
};

template <>
struct Record<Delta> {
  static constexpr std::string_view expecting = "struct Delta";
  static constexpr auto fields = Fields{
      field("firmatario", &Delta::firmatario),
      field("gruppi", &Delta::gruppi),
      field("sciolte", &Delta::sciolte),
      field("pubblicate_aggiunte", &Delta::pubblicate_aggiunte),
      field("pubblicate_tolte", &Delta::pubblicate_tolte),
      field("ripiego_dopo", &Delta::ripiego_dopo, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json

#pragma once
// A one-to-one session towards one device of a peer, live and stored: the double ratchet,
// the policy binding, both parties' addresses and identities, the franking key, the pending
// initial message, a kept older session, and the extras the next payload carries.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"
#include "qv/protocol/messaggi/profilo.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/protocol/uno_a_uno/ratchet_snapshot.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/protocol/fiducia/tenant_policy.hpp"
#include "qv/protocol/uno_a_uno/vicinanza.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol {

// Every capability bit, 0 to 35, except bit 27.
inline constexpr std::uint64_t FULL_CAPABILITY_MASK = 0xFF7FFFFFFULL;

struct SessionSnapshot {
  IdentityAddress peer;
  IdentityPublic peer_identity;
  IdentityAddress self_address;
  IdentityPublic self_identity;
  RatchetSnapshot ratchet;
  SecretString franking_key;
  RealmId realm;
  PolicyBinding policy;
  // A stored session from before the ceiling was kept reads with the full mask.
  std::uint64_t capability_ceiling = FULL_CAPABILITY_MASK;
  std::vector<ArchiveRecipient> archive_recipients;
  std::optional<InitialMessage> iniziale;
  std::uint64_t iniziale_mandato_ms = 0;
  // Never changed in place: replaced whole, so copies may share it.
  std::shared_ptr<const SessionSnapshot> perdente;
};

// What a payload carries beside its body: the session sets it for the next payload, the
// opened message hands it over as it came.
struct DatiALato {
  std::optional<Key32> access_key;
  bool permesso = false;
  std::uint8_t fase = 0;
  std::optional<Profilo> profilo;
  std::optional<ChiaveDiVicinanza> vicinanza;
  std::optional<std::string> elenco_dei_miei;
  std::optional<TestaNelMessaggio> testa_catena;
  std::uint8_t file_diretti = 0;
  std::optional<PassaDalServer> passa_dal_server;
};

// What the next payload carries, its side data, is never stored.
struct OneToOneSession : DatiALato {
  RatchetState ratchet;
  PolicyBinding policy;
  std::vector<ArchiveRecipient> archive_recipients;
  IdentityAddress peer;
  IdentityAddress self_address;
  IdentityPublic peer_identity;
  IdentityPublic self_identity;
  SecretKey32 franking_key;
  std::uint64_t capability_ceiling = 0;
  std::optional<InitialMessage> iniziale;
  std::uint64_t iniziale_mandato_ms = 0;
  std::shared_ptr<const SessionSnapshot> perdente;
  RealmId realm;
};

// The franking key of a session whose initial key agreement gave `root`.
SecretKey32 franking_key_from_root(const SecretKey32& root);

RatchetSnapshot ratchet_to_snapshot(const RatchetState& state);
[[nodiscard]] std::expected<RatchetState, ProtocolError> ratchet_from_snapshot(const RatchetSnapshot& snapshot);
SessionSnapshot session_to_stored(const OneToOneSession& session);
[[nodiscard]] std::expected<OneToOneSession, ProtocolError> session_from_stored(const SessionSnapshot& snapshot);
SessionSnapshot clone_session_snapshot(const SessionSnapshot& snapshot);
// The record's JSON, as sessions were stored before their stored form: its keys never pass
// through a plain string.
SecretBytes session_snapshot_to_json(const SessionSnapshot& snapshot);
// Reads any form a session was stored in into its record: the binary form, the JSON form before
// it and the JSON that sessions were stored as first. A stored form that does not frame is a Data
// error.
[[nodiscard]] json::Result<SessionSnapshot> session_snapshot_from_stored(ByteView stored);
// The one way a stored session is written, from the live session as every message takes it: the
// record in binary, then the ratchet's KEM keys as their bytes. The skipped keys are pruned at
// `now_ms` on the way.
SecretBytes session_to_stored_form(const OneToOneSession& session, std::uint64_t now_ms);
// That form in two parts, which joined are the whole: the head, which changes with every message,
// and the KEM keys, which change only with a ratchet step, so that they are written apart and only
// then.
struct StoredSessionParts {
  SecretBytes head;
  SecretBytes keys;
};
StoredSessionParts session_to_stored_parts(const OneToOneSession& session, std::uint64_t now_ms);
// Its head alone, for a session whose keys are stored already.
SecretBytes session_to_stored_head(const OneToOneSession& session, std::uint64_t now_ms);
// Whether the two hold the same KEM keys: the keys part stored for one is then the other's too.
bool same_kem_keys(const RatchetState& a, const RatchetState& b);
// Reads every stored form straight into the live session; one that does not read is its JSON
// error's protocol error, and a KEM secret of the wrong size a Crypto error.
[[nodiscard]] std::expected<OneToOneSession, ProtocolError> session_from_stored_form(ByteView stored);

Key32 session_id_from_root(const OneToOneSession& session);
PolicyBinding public_policy_binding();

// Keeps `other` only while this session has sent but not yet heard back.
void keep_losing_session(OneToOneSession& session, const OneToOneSession& other);
void refresh_losing_session(OneToOneSession& session, const OneToOneSession& other);
[[nodiscard]] std::expected<std::optional<OneToOneSession>, ProtocolError> restore_losing_session(const OneToOneSession& session);

void set_vicinanza(OneToOneSession& session, ChiaveDiVicinanza key);
void set_elenco_dei_miei(OneToOneSession& session, std::string text);

}  // namespace qv::protocol

// JSON of a stored one-to-one session. The losing session nests a whole snapshot and is left
// out when there is none; the reader's depth bound limits how deep that nesting goes.
namespace qv::protocol::json {

using Perdente = std::shared_ptr<const SessionSnapshot>;

// The codec knows no pointer members: an absent losing session is the empty one.
template <>
inline bool detail::is_empty<Perdente>(const Perdente& perdente) {
  return !perdente;
}

struct PerdenteCodec {
  template <class R>
  [[nodiscard]] static Result<Perdente> read(R& r);
  static void write(Writer& w, const Perdente& perdente);
};

template <>
struct Record<SessionSnapshot> {
  using S = SessionSnapshot;
  static constexpr std::string_view expecting = "struct SessionSnapshot";
  static constexpr auto fields = Fields{
      field("peer", &S::peer),
      field("peer_identity", &S::peer_identity),
      field("self_address", &S::self_address),
      field("self_identity", &S::self_identity),
      field("ratchet", &S::ratchet),
      field("franking_key", &S::franking_key),
      field("realm", &S::realm),
      field("policy", &S::policy),
      field("capability_ceiling", &S::capability_ceiling, defaulted),
      field("archive_recipients", &S::archive_recipients, defaulted),
      field("iniziale", &S::iniziale, defaulted, omit_empty),
      field("iniziale_mandato_ms", &S::iniziale_mandato_ms, defaulted),
      field("perdente", &S::perdente, defaulted, omit_empty, with<PerdenteCodec>),
  };
};

template <>
struct Codec<SessionSnapshot> : DeclaredCodec<SessionSnapshot> {};
extern template struct DeclaredCodec<SessionSnapshot>;

template <class R>
[[nodiscard]] Result<Perdente> PerdenteCodec::read(R& r) {
  auto null = r.take_null();
  if (!null) return std::unexpected(std::move(null).error());
  if (*null) return Perdente{};
  auto snapshot = Codec<SessionSnapshot>::read(r);
  if (!snapshot) return std::unexpected(std::move(snapshot).error());
  return std::make_shared<const SessionSnapshot>(std::move(*snapshot));
}

inline void PerdenteCodec::write(Writer& w, const Perdente& perdente) { Codec<SessionSnapshot>::write(w, *perdente); }

}  // namespace qv::protocol::json

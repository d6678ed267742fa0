#pragma once
// JSON of a stored one-to-one session. The losing session nests a whole snapshot and is left
// out when there is none; the reader's depth bound limits how deep that nesting goes.

#include <memory>
#include <string_view>
#include <tuple>

#include "qv/protocol/json.hpp"
#include "qv/protocol/records/envelope.hpp"
#include "qv/protocol/records/ratchet_snapshot.hpp"
#include "qv/protocol/records/tenant_policy.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"

namespace qv::protocol::json {

using Perdente = std::shared_ptr<const SessionSnapshot>;

// The codec knows no pointer members: an absent losing session is the empty one.
template <>
inline bool detail::is_empty<Perdente>(const Perdente& perdente) {
  return !perdente;
}

struct PerdenteCodec {
  template <class R>
  static Result<Perdente> read(R& r);
  static void write(Writer& w, const Perdente& perdente);
};

template <>
struct Record<SessionSnapshot> {
  using S = SessionSnapshot;
  static constexpr std::string_view expecting = "struct SessionSnapshot";
  static constexpr auto fields = std::tuple{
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
Result<Perdente> PerdenteCodec::read(R& r) {
  auto null = r.take_null();
  if (!null) return std::unexpected(std::move(null).error());
  if (*null) return Perdente{};
  auto snapshot = Codec<SessionSnapshot>::read(r);
  if (!snapshot) return std::unexpected(std::move(snapshot).error());
  return std::make_shared<const SessionSnapshot>(std::move(*snapshot));
}

inline void PerdenteCodec::write(Writer& w, const Perdente& perdente) { Codec<SessionSnapshot>::write(w, *perdente); }

}  // namespace qv::protocol::json

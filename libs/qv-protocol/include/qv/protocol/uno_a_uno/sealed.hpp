#pragma once
// Sealed sending: the sealed envelope that hides the sender, the request that posts it to
// the service for one recipient device, and the content sealed inside it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"

namespace qv::protocol {

struct SealedEnvelope {
  Key32 ephemeral{};
  Bytes ciphertext;

  bool operator==(const SealedEnvelope&) const = default;
};

struct SealedSendRequest {
  IdentityAddress to;
  Uuid to_device;
  std::string access_key;
  SealedEnvelope sealed;
  bool urgente = false;
  // Wakes the recipient unless told otherwise, also for requests stored without the flag.
  bool sveglia = true;

  bool operator==(const SealedSendRequest&) const = default;
};

enum class GroupMessageKind : std::uint8_t { Commit, Application, Welcome };

// One group message for one member device.
struct Gruppo {
  std::string group_id;
  GroupMessageKind kind = GroupMessageKind::Commit;
  // The group message as the group layer writes it.
  std::string payload;
  // "0" characters that pad the sealed text to its bucket; readers pass over it.
  std::string riempimento;

  bool operator==(const Gruppo&) const = default;
};

// One one-to-one envelope, with the initial message when it opens a session.
struct Interno {
  std::optional<InitialMessage> initial;
  Envelope envelope;

  bool operator==(const Interno&) const = default;
};

// Told apart by their members; a group message is tried first.
using Sigillato = std::variant<Gruppo, Interno>;

struct SealedContent {
  IdentityAddress sender;
  Uuid sender_device;
  IdentityPublic sender_identity;
  Sigillato inner;

  bool operator==(const SealedContent&) const = default;
};

// The head of the sender's account chain, as a message payload carries it.
struct TestaNelMessaggio {
  std::uint64_t numero = 0;
  Digest32 hash{};

  bool operator==(const TestaNelMessaggio&) const = default;
};

}  // namespace qv::protocol

// JSON of the sealed envelope, the sealed-sending request and the sealed content.
namespace qv::protocol::json {

template <>
struct Record<SealedEnvelope> {
  static constexpr std::string_view expecting = "struct SealedEnvelope";
  static constexpr auto fields = Fields{
      field("ephemeral", &SealedEnvelope::ephemeral),
      field("ciphertext", &SealedEnvelope::ciphertext, with<HexBytes>),
  };
};

template <>
struct Record<SealedSendRequest> {
  static constexpr std::string_view expecting = "struct SealedSendRequest";
  static constexpr auto fields = Fields{
      field("to", &SealedSendRequest::to),
      field("to_device", &SealedSendRequest::to_device),
      field("access_key", &SealedSendRequest::access_key),
      field("sealed", &SealedSendRequest::sealed),
      field("urgente", &SealedSendRequest::urgente, defaulted, omit_empty),
      field("sveglia", &SealedSendRequest::sveglia, defaulted),
  };
};

template <>
struct UnitEnum<GroupMessageKind> {
  static constexpr std::array<std::string_view, 3> tags = {"commit", "application", "welcome"};
};

// Written as it is, passed over on reading whatever it holds.
struct Riempimento {
  using value_type = std::string;
  template <class R>
  [[nodiscard]] static Result<std::string> read(R& r) {
    if (auto skipped = r.skip(); !skipped) return std::unexpected(std::move(skipped).error());
    return std::string{};
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Record<Gruppo> {
  static constexpr std::string_view expecting = "struct Gruppo";
  static constexpr bool object_only = true;
  static constexpr auto fields = Fields{
      field("group_id", &Gruppo::group_id),
      field("kind", &Gruppo::kind),
      field("payload", &Gruppo::payload),
      field("riempimento", &Gruppo::riempimento, with<Riempimento>, defaulted),
  };
};

template <>
struct Record<Interno> {
  static constexpr std::string_view expecting = "struct Interno";
  static constexpr auto fields = Fields{
      field("initial", &Interno::initial),
      field("envelope", &Interno::envelope),
  };
};

template <>
struct Untagged<Sigillato> {
  static constexpr std::string_view name = "Sigillato";
};

template <>
struct Record<SealedContent> {
  static constexpr std::string_view expecting = "struct SealedContent";
  static constexpr auto fields = Fields{
      field("sender", &SealedContent::sender),
      field("sender_device", &SealedContent::sender_device),
      field("sender_identity", &SealedContent::sender_identity),
      field("inner", &SealedContent::inner),
  };
};

template <>
struct Codec<SealedContent> : DeclaredCodec<SealedContent> {};
extern template struct DeclaredCodec<SealedContent>;

template <>
struct Record<TestaNelMessaggio> {
  static constexpr std::string_view expecting = "struct TestaNelMessaggio";
  static constexpr auto fields = Fields{
      field("numero", &TestaNelMessaggio::numero),
      field("hash", &TestaNelMessaggio::hash, with<HashHex>),
  };
};

// The chain head of a received payload: only malformed JSON fails; a value that does not
// read as a head, or one numbered above 63, is none.
struct TestaNelMessaggioLenient {
  static constexpr std::uint64_t kMaxNumero = 63;
  using value_type = std::optional<TestaNelMessaggio>;
  template <class R>
  [[nodiscard]] static Result<value_type> read(R& r) {
    auto testa = Lenient<Typed<value_type>>::read(r);
    if (testa && *testa && (*testa)->numero > kMaxNumero) testa->reset();
    return testa;
  }
  static void write(Writer& w, const value_type& v) { Codec<std::optional<TestaNelMessaggio>>::write(w, v); }
};

}  // namespace qv::protocol::json

namespace qv::protocol {

// Compact JSON of a sealed content, ready to seal.
Bytes sealed_content_to_json(const SealedContent& content);

}  // namespace qv::protocol

#pragma once
// A recorded group transition with its pieces (what the local side does once it has landed,
// the hold one process keeps on it, its sealed envelopes); the claim of a group's next epoch;
// and the comparisons of a change with what the service registered.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/gruppi/delta.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/servizio/esiti.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"

namespace qv::protocol {

namespace dopo_locale {

// A renewal of this device's own key material, or a change of the no-screenshots rule.
struct Rinnovo {
  bool operator==(const Rinnovo&) const = default;
};
struct Invito {
  std::vector<std::string> riammessi;
  bool operator==(const Invito&) const = default;
};
struct Rimozione {
  std::vector<MemberRef> tolte;
  bool operator==(const Rimozione&) const = default;
};
// The leaves of members who re-entered the group, replaced.
struct Sostituzione {
  std::vector<std::string> chiavi;
  std::vector<Uuid> sostituiti;
  bool operator==(const Sostituzione&) const = default;
};
struct Conferma {
  std::optional<std::vector<Uuid>> non_confermate;
  bool operator==(const Conferma&) const = default;
};

}  // namespace dopo_locale

using DopoLocale = std::variant<dopo_locale::Rinnovo, dopo_locale::Invito, dopo_locale::Rimozione,
                                dopo_locale::Sostituzione, dopo_locale::Conferma>;

struct Presa {
  // Tells the holding process and client instance apart from the others.
  std::string da;
  std::uint64_t fino_ms = 0;

  bool operator==(const Presa&) const = default;
};

// How long a hold stands from the moment it is taken.
inline constexpr std::uint64_t kDurataPresaMs = 60'000;

// A group change this device committed, kept from before the service is asked to accept it
// until its commit and Welcome reached everyone (or the service refused it).
struct Transizione {
  // One envelope sealed for one device, kept so that a retry sends the same bytes under the
  // same idempotency key.
  struct Busta {
    // "commit" or "welcome".
    std::string kind;
    Uuid device;
    SealedEnvelope sealed;
    std::string idempotenza;

    bool operator==(const Busta&) const = default;
  };

  std::string group_id;
  std::uint64_t da_epoca = 0;
  std::string gettone_prima;
  // The next epoch's delivery token: with the key, what names the record.
  std::string dopo;
  Delta delta;
  bool rivendicata = false;
  std::string commit;
  std::optional<std::string> welcome;
  std::vector<MemberRef> al_commit;
  std::vector<MemberRef> al_welcome;
  DopoLocale dopo_locale;
  std::uint64_t nata_ms = 0;
  std::optional<Presa> presa;
  std::optional<std::string> idempotenza;
  std::vector<Busta> buste;

  bool operator==(const Transizione&) const = default;
};

[[nodiscard]] json::Result<std::string> serialize_transizione_json(const Transizione& t);
[[nodiscard]] json::Result<Transizione> parse_transizione_json(std::string_view text);

// The claim that one commit, and no other, moves a group on from `from_epoch`.
struct GroupEpochRequest {
  std::string group_id;
  std::uint64_t from_epoch = 0;
  std::string token;
  std::string next_digest;
  std::optional<std::string> commit_digest;

  bool operator==(const GroupEpochRequest&) const = default;
};

struct GroupEpochResponse {
  std::uint64_t epoch = 0;

  bool operator==(const GroupEpochResponse&) const = default;
};

// Whether the service registered this change for the epoch: the commit's digest, or for a
// Welcome the epoch's token.
struct GroupCommitConfrontoRequest {
  std::string group_id;
  std::uint64_t epoch = 0;
  std::string commit_digest;

  bool operator==(const GroupCommitConfrontoRequest&) const = default;
};

struct GroupTokenConfrontoRequest {
  std::string group_id;
  std::uint64_t epoch = 0;
  std::string token;

  bool operator==(const GroupTokenConfrontoRequest&) const = default;
};

struct GroupTokenConfrontoResponse {
  EsitoConfrontoToken esito = EsitoConfrontoToken::Corrisponde;

  bool operator==(const GroupTokenConfrontoResponse&) const = default;
};

// The commit comparison has a verdict of its own, with the tag "senza_impronta" beside the
// token's four.
struct GroupCommitConfrontoResponse {
  EsitoConfrontoCommit esito = EsitoConfrontoCommit::Corrisponde;

  bool operator==(const GroupCommitConfrontoResponse&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<dopo_locale::Rinnovo> {
  static constexpr std::string_view expecting = "unit variant DopoLocale::Rinnovo";
  static constexpr auto fields = Fields{};
};

template <>
struct Record<dopo_locale::Invito> {
  static constexpr std::string_view expecting = "struct variant DopoLocale::Invito";
  static constexpr auto fields = Fields{field("riammessi", &dopo_locale::Invito::riammessi)};
};

template <>
struct Record<dopo_locale::Rimozione> {
  static constexpr std::string_view expecting = "struct variant DopoLocale::Rimozione";
  static constexpr auto fields = Fields{field("tolte", &dopo_locale::Rimozione::tolte)};
};

template <>
struct Record<dopo_locale::Sostituzione> {
  static constexpr std::string_view expecting = "struct variant DopoLocale::Sostituzione";
  static constexpr auto fields = Fields{
      field("chiavi", &dopo_locale::Sostituzione::chiavi),
      field("sostituiti", &dopo_locale::Sostituzione::sostituiti),
  };
};

template <>
struct Record<dopo_locale::Conferma> {
  static constexpr std::string_view expecting = "struct variant DopoLocale::Conferma";
  static constexpr auto fields = Fields{field("non_confermate", &dopo_locale::Conferma::non_confermate)};
};

template <>
struct Keyed<DopoLocale> {
  static constexpr std::array<std::string_view, 5> tags = {"Rinnovo", "Invito", "Rimozione", "Sostituzione",
                                                           "Conferma"};
};

template <>
struct Record<Presa> {
  static constexpr std::string_view expecting = "struct Presa";
  static constexpr auto fields = Fields{
      field("da", &Presa::da),
      field("fino_ms", &Presa::fino_ms),
  };
};

template <>
struct Record<Transizione::Busta> {
  using B = Transizione::Busta;
  static constexpr std::string_view expecting = "struct Busta";
  static constexpr auto fields = Fields{
      field("kind", &B::kind),
      field("device", &B::device),
      field("sealed", &B::sealed),
      field("idempotenza", &B::idempotenza),
  };
};

template <>
struct Record<Transizione> {
  using T = Transizione;
  static constexpr std::string_view expecting = "struct Transizione";
  static constexpr auto fields = Fields{
      field("group_id", &T::group_id),
      field("da_epoca", &T::da_epoca),
      field("gettone_prima", &T::gettone_prima),
      field("dopo", &T::dopo),
      field("delta", &T::delta),
      field("rivendicata", &T::rivendicata),
      field("commit", &T::commit),
      field("welcome", &T::welcome),
      field("al_commit", &T::al_commit),
      field("al_welcome", &T::al_welcome),
      field("dopo_locale", &T::dopo_locale),
      field("nata_ms", &T::nata_ms),
      field("presa", &T::presa),
      field("idempotenza", &T::idempotenza, omit_empty),
      field("buste", &T::buste, defaulted, omit_empty),
  };
};

template <>
struct Codec<Transizione> : DeclaredCodec<Transizione> {};
extern template struct DeclaredCodec<Transizione>;

template <>
struct Record<GroupEpochRequest> {
  static constexpr std::string_view expecting = "struct GroupEpochRequest";
  static constexpr auto fields = Fields{
      field("group_id", &GroupEpochRequest::group_id),
      field("from_epoch", &GroupEpochRequest::from_epoch),
      field("token", &GroupEpochRequest::token),
      field("next_digest", &GroupEpochRequest::next_digest),
      field("commit_digest", &GroupEpochRequest::commit_digest, omit_empty),
  };
};

template <>
struct Record<GroupEpochResponse> {
  static constexpr std::string_view expecting = "struct GroupEpochResponse";
  static constexpr auto fields = Fields{field("epoch", &GroupEpochResponse::epoch)};
};

template <>
struct Record<GroupCommitConfrontoRequest> {
  static constexpr std::string_view expecting = "struct GroupCommitConfrontoRequest";
  static constexpr auto fields = Fields{
      field("group_id", &GroupCommitConfrontoRequest::group_id),
      field("epoch", &GroupCommitConfrontoRequest::epoch),
      field("commit_digest", &GroupCommitConfrontoRequest::commit_digest),
  };
};

template <>
struct Record<GroupTokenConfrontoRequest> {
  static constexpr std::string_view expecting = "struct GroupTokenConfrontoRequest";
  static constexpr auto fields = Fields{
      field("group_id", &GroupTokenConfrontoRequest::group_id),
      field("epoch", &GroupTokenConfrontoRequest::epoch),
      field("token", &GroupTokenConfrontoRequest::token),
  };
};

template <>
struct Record<GroupTokenConfrontoResponse> {
  static constexpr std::string_view expecting = "struct GroupTokenConfrontoResponse";
  static constexpr auto fields = Fields{field("esito", &GroupTokenConfrontoResponse::esito)};
};

template <>
struct Record<GroupCommitConfrontoResponse> {
  static constexpr std::string_view expecting = "struct GroupCommitConfrontoResponse";
  static constexpr auto fields = Fields{field("esito", &GroupCommitConfrontoResponse::esito)};
};

}  // namespace qv::protocol::json

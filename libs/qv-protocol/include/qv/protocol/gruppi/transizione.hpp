#pragma once
// The pieces of a recorded group transition: what the local side does once it has landed,
// and the hold one process keeps on it; and the service's verdict on a group token.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/servizio/esiti.hpp"
#include "qv/protocol/json.hpp"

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

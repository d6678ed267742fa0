/*
 * Defines the record, its JSON form and the calls that load and save it. The struct gives the
 * defaults that a reader gets when nothing is stored, and the field table at the end ties each
 * member to its key. Both must be changed together, as must the enum and its tags.
 */
#pragma once
// The settings and bookkeeping of external backups, one record in the store. Only its two
// time stamps change here; every other member is read and written back as it stands.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/client/allegati.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/registri/backup_esterno.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

// The values run from 0 without gaps, in the order of the tags below: a_mano is 3 and its tag
// stands at index 3. A new value goes in both places, at the same position.
enum class Frequenza : std::uint8_t { giornaliera = 0, settimanale = 1, mensile = 2, a_mano = 3 };

struct Locale {
  bool acceso = false;
  Frequenza frequenza = Frequenza::giornaliera;
  std::optional<std::uint64_t> aggiornato_ms;
  std::optional<protocol::UltimoBackup> ultimo;
  std::optional<std::uint64_t> ultimo_tentativo_ms;
  std::optional<std::string> errore;
  bool da_applicare = false;
  bool da_riprendere = false;
  std::optional<protocol::Candidato> di_prima;
  std::optional<std::string> impronta;
  std::optional<std::string> impronta_dei_frame;
  std::vector<protocol::Generazione> generazioni;
  std::vector<protocol::IndiceApplicato> applicati;
  std::vector<std::string> tolti;
  std::uint64_t epoca = 0;
  // Written by the stamping only while acceso is set, whereas testi_subito_dal_ms is written each
  // time.
  std::optional<std::uint64_t> subito_dal_ms;
  std::optional<std::uint64_t> testi_subito_dal_ms;

  bool operator==(const Locale&) const = default;
};

inline constexpr std::string_view kBackupEsterno = "backup_esterno_v1";

// A stored record that does not read counts as the default record.
[[nodiscard]] std::expected<Locale, ClientError> read_backup_esterno(store::Store& store);
// Replaces the whole record, so the caller starts from one it has just read; a fresh Locale would
// wipe the other members.
[[nodiscard]] std::expected<void, ClientError> write_backup_esterno(store::Store& store, const Locale& locale);

}  // namespace qv::client

namespace qv::protocol::json {

template <>
struct UnitEnum<client::Frequenza> {
  static constexpr std::array<std::string_view, 4> tags = {"giornaliera", "settimanale", "mensile", "a_mano"};
};

template <>
struct Record<client::Locale> {
  using L = client::Locale;
  static constexpr std::string_view expecting = "struct Locale";
  // The members that are not optional are the ones marked defaulted. A member left out of this
  // table would not be saved, though operator== would still compare it.
  static constexpr auto fields = Fields{
      field("acceso", &L::acceso, defaulted),
      field("frequenza", &L::frequenza, defaulted),
      field("aggiornato_ms", &L::aggiornato_ms),
      field("ultimo", &L::ultimo),
      field("ultimo_tentativo_ms", &L::ultimo_tentativo_ms),
      field("errore", &L::errore),
      field("da_applicare", &L::da_applicare, defaulted),
      field("da_riprendere", &L::da_riprendere, defaulted),
      field("di_prima", &L::di_prima),
      field("impronta", &L::impronta),
      field("impronta_dei_frame", &L::impronta_dei_frame),
      field("generazioni", &L::generazioni, defaulted),
      field("applicati", &L::applicati, defaulted),
      field("tolti", &L::tolti, defaulted),
      field("epoca", &L::epoca, defaulted),
      field("subito_dal_ms", &L::subito_dal_ms),
      field("testi_subito_dal_ms", &L::testi_subito_dal_ms),
  };
};

}  // namespace qv::protocol::json

#pragma once
// The pending account re-entry, kept in the store until the re-entry finishes. Its seeds and
// secrets are written and read only through buffers that wipe themselves.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/fiducia/iscrizioni.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol {

// The head of an account chain: the number of acts and the hash of the last.
struct TestaCatena {
  std::uint64_t numero = 0;
  Digest32 hash{};

  bool operator==(const TestaCatena&) const = default;
};

// The hex members stay texts here; the re-entry flow decodes them when it takes the record up.
struct InSospeso {
  SecretString signing_seed;
  SecretString dh_secret;
  // The re-entry request exactly as it was sent.
  std::string richiesta;
  bool pubblica_accesso = false;
  SecretString firmata;
  SecretString ultima;
  std::optional<SecretString> account_seed;
  std::optional<SecretString> account_dh;
  bool col_foglio = false;
  std::optional<SecretString> sessione;
  std::optional<std::vector<Iscrizione>> custodi_nuovi;
  std::optional<std::vector<Iscrizione>> custodi_vecchi;
  std::optional<TestaCatena> testa_ruotata;
  std::optional<std::vector<AttoCatena>> atti_ruotati;

  bool operator==(const InSospeso&) const = default;
};

// The service's answer that an account re-entry must wait, kept until it may go on. Named
// apart from the group's waiting re-entry; its texts call it RientroInAttesa.
struct RientroDellAccountInAttesa {
  std::optional<std::uint64_t> scade_ms;
  SecretString seme;
  SecretString indice;

  bool operator==(const RientroDellAccountInAttesa&) const = default;
};

SecretBytes serialize_in_sospeso(const InSospeso& pending);
[[nodiscard]] json::Result<InSospeso> parse_in_sospeso(ByteView text);

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<TestaCatena> {
  static constexpr std::string_view expecting = "struct TestaCatena";
  static constexpr auto fields = Fields{
      field("numero", &TestaCatena::numero),
      field("hash", &TestaCatena::hash, with<HashHex>),
  };
};

template <>
struct Record<InSospeso> {
  static constexpr std::string_view expecting = "struct InSospeso";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = Fields{
      field("signing_seed", &InSospeso::signing_seed),
      field("dh_secret", &InSospeso::dh_secret),
      field("richiesta", &InSospeso::richiesta),
      field("pubblica_accesso", &InSospeso::pubblica_accesso),
      field("firmata", &InSospeso::firmata),
      field("ultima", &InSospeso::ultima),
      field("account_seed", &InSospeso::account_seed, defaulted, omit_empty),
      field("account_dh", &InSospeso::account_dh, defaulted, omit_empty),
      field("col_foglio", &InSospeso::col_foglio, defaulted, omit_empty),
      field("sessione", &InSospeso::sessione, defaulted, omit_empty),
      field("custodi_nuovi", &InSospeso::custodi_nuovi, defaulted, omit_empty),
      field("custodi_vecchi", &InSospeso::custodi_vecchi, defaulted, omit_empty),
      field("testa_ruotata", &InSospeso::testa_ruotata, defaulted, omit_empty),
      field("atti_ruotati", &InSospeso::atti_ruotati, defaulted, omit_empty),
  };
};

template <>
struct Record<RientroDellAccountInAttesa> {
  static constexpr std::string_view expecting = "struct RientroInAttesa";
  static constexpr auto fields = Fields{
      field("scade_ms", &RientroDellAccountInAttesa::scade_ms, defaulted),
      field("seme", &RientroDellAccountInAttesa::seme),
      field("indice", &RientroDellAccountInAttesa::indice),
  };
};

}  // namespace qv::protocol::json

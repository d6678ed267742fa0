#pragma once
// What this device handed out to let people reach the account: the personal code last shown
// here ("codice-mostrato") and every invite given and not revoked ("inviti-dati"). Callers hold
// the engine's store mutex around each read-modify-write.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/json/record.hpp"
#include "qv/protocol/uno_a_uno/stato_primo_contatto.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::string_view kMetaCodiceMostrato = "codice-mostrato";
inline constexpr std::string_view kMetaInvitiDati = "inviti-dati";
// An unreadable list, kept before the next save replaces it.
inline constexpr std::string_view kMetaInvitiDatiIlleggibili = "inviti-dati-illeggibili";
inline constexpr std::size_t kMaxInvitiDati = 200;

[[nodiscard]] std::expected<bool, ClientError> mark_shown_code_used(store::Store& store, std::string_view digest);

}  // namespace qv::client

namespace qv::protocol::json {

template <>
struct Record<client::CodiceMostrato> {
  using C = client::CodiceMostrato;
  static constexpr std::string_view expecting = "struct CodiceMostrato";
  static constexpr auto fields = Fields{
      field("digest", &C::digest),       field("chiave_hex", &C::chiave_hex), field("emesso_ms", &C::emesso_ms),
      field("scade_ms", &C::scade_ms),   field("usato", &C::usato, defaulted),
      field("da_revocare", &C::da_revocare, defaulted, omit_empty),
  };
};

template <>
struct Record<client::InvitoDato> {
  using I = client::InvitoDato;
  static constexpr std::string_view expecting = "struct InvitoDato";
  static constexpr auto fields = Fields{
      field("digest", &I::digest),
      field("etichetta", &I::etichetta, defaulted, omit_empty),
      field("emesso_ms", &I::emesso_ms),
      field("scade_ms", &I::scade_ms, defaulted, omit_empty),
      field("usi_massimi", &I::usi_massimi, defaulted, omit_empty),
      field("specie", &I::specie, defaulted),
      field("porta", &I::porta, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json

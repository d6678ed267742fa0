#pragma once
// Single values the engine and the group layer park in meta: the group call this device joined,
// a call proposal set aside, a group's pending join request, a per-counterpart request number
// and who may add the user to groups.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qv/protocol/json.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

struct ChiamataDiGruppoEntrata {
  std::string group_id;
  std::string call_id;
  std::int64_t at_ms = 0;
  bool operator==(const ChiamataDiGruppoEntrata&) const = default;
};

struct PropostaMessaDaParte {
  std::string peer;
  std::string call_id;
  std::string dati;
  std::int64_t at_ms = 0;
  bool operator==(const PropostaMessaDaParte&) const = default;
};

// Only one joined group call is remembered.
[[nodiscard]] Result<void> chiamata_di_gruppo_entrata_put(Store& store, const ChiamataDiGruppoEntrata& entry);
[[nodiscard]] Result<std::optional<ChiamataDiGruppoEntrata>> chiamata_di_gruppo_entrata_get(Store& store);
// Removes the entry only when it is for this call.
[[nodiscard]] Result<void> chiamata_di_gruppo_entrata_clear(Store& store, std::string_view call_id);

[[nodiscard]] Result<void> proposta_di_chiamata_put(Store& store, const PropostaMessaDaParte& proposal);
[[nodiscard]] Result<std::optional<PropostaMessaDaParte>> proposta_di_chiamata_get(Store& store);
[[nodiscard]] Result<void> proposta_di_chiamata_delete(Store& store);

std::string richiesta_gruppo_key(std::string_view group_id);
[[nodiscard]] Result<void> richiesta_gruppo_put(Store& store, std::string_view group_id, std::string_view text, std::uint64_t number);
// A malformed value reads as none.
[[nodiscard]] Result<std::optional<std::pair<std::uint64_t, std::string>>> richiesta_gruppo_get(Store& store,
                                                                                   std::string_view group_id);
[[nodiscard]] Result<void> richiesta_gruppo_delete(Store& store, std::string_view group_id);

[[nodiscard]] Result<std::optional<std::uint64_t>> richiesta_aula_get(Store& store, std::string_view text);
[[nodiscard]] Result<void> richiesta_aula_delete(Store& store, std::string_view text);

// 1 when the user never chose.
[[nodiscard]] Result<std::uint8_t> chi_puo_aggiungermi_ai_gruppi_get(Store& store);

}  // namespace qv::store

template <>
struct qv::protocol::json::Record<qv::store::ChiamataDiGruppoEntrata> {
  static constexpr std::string_view expecting = "struct ChiamataDiGruppoEntrata";
  static constexpr auto fields = Fields{
      field("group_id", &qv::store::ChiamataDiGruppoEntrata::group_id),
      field("call_id", &qv::store::ChiamataDiGruppoEntrata::call_id),
      field("at_ms", &qv::store::ChiamataDiGruppoEntrata::at_ms),
  };
};
template <>
struct qv::protocol::json::Record<qv::store::PropostaMessaDaParte> {
  static constexpr std::string_view expecting = "struct PropostaMessaDaParte";
  static constexpr auto fields = Fields{
      field("peer", &qv::store::PropostaMessaDaParte::peer),
      field("call_id", &qv::store::PropostaMessaDaParte::call_id),
      field("dati", &qv::store::PropostaMessaDaParte::dati),
      field("at_ms", &qv::store::PropostaMessaDaParte::at_ms),
  };
};

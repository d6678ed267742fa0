#pragma once
// Deletions for everyone that wait for their message row's send to end, one per row.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "qv/protocol/json/record.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

struct EliminazioneRimandata {
  std::int64_t riga = 0;
  std::string username;
  std::string uid;
  bool uscita = false;

  bool operator==(const EliminazioneRimandata&) const = default;
};

// Replaces the record of the same row.
[[nodiscard]] Result<void> eliminazione_per_tutti_put(Store& store, const EliminazioneRimandata& record);
[[nodiscard]] Result<std::optional<EliminazioneRimandata>> eliminazione_per_tutti_get(Store& store, std::int64_t riga);
// In numeric row order.
[[nodiscard]] Result<std::vector<EliminazioneRimandata>> eliminazione_per_tutti_list(Store& store);
[[nodiscard]] Result<void> eliminazione_per_tutti_mark_sent(Store& store, std::int64_t riga);
[[nodiscard]] Result<void> eliminazione_per_tutti_remove(Store& store, std::int64_t riga);

}  // namespace qv::store

namespace qv::protocol::json {

template <>
struct Record<store::EliminazioneRimandata> {
  using E = store::EliminazioneRimandata;
  static constexpr std::string_view expecting = "struct EliminazioneRimandata";
  static constexpr auto fields = Fields{
      field("riga", &E::riga),
      field("username", &E::username),
      field("uid", &E::uid),
      field("uscita", &E::uscita),
  };
};

}  // namespace qv::protocol::json

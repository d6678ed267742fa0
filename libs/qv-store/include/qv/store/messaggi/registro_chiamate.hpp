#pragma once
// The call register: one-to-one calls are message rows marked in `registro_chiamate`, group
// calls are the entries of one meta record, "registro_gruppi_v1".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/chiamate/fine_chiamata.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/chiamate/voce_di_gruppo.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

using protocol::VoceDiGruppo;

struct VociDiGruppo {
  std::uint64_t prossimo = 0;
  std::vector<VoceDiGruppo> voci;
  bool operator==(const VociDiGruppo&) const = default;
};

struct GroupCallCursor {
  std::uint64_t at_ms;
  std::uint64_t n;
};

// A one-to-one call as the register lists it.
struct CallRegisterRow {
  // The counterpart's address as the caller gave it.
  std::string peer;
  protocol::FineChiamataLocale call;
  std::int64_t id = 0;
  std::uint64_t at_ms = 0;
  bool non_vista = false;
  bool outgoing = false;
  bool operator==(const CallRegisterRow&) const = default;
};

struct CallCursor {
  std::uint64_t at_ms;
  std::int64_t id;
};

struct ChiamataDaTogliere {
  std::string address;
  std::string call_id;
  std::uint64_t at_ms = 0;
};

// Newest first, strictly before the cursor; rows that do not open or show no valid call end
// are left out and do not count towards the limit.
[[nodiscard]] Result<std::vector<CallRegisterRow>> call_register_page(Store& store, const std::vector<std::string>& addresses,
                                                        std::uint64_t limit, std::optional<CallCursor> cursor);
// Deletes the call's message (a shown call is remembered as removed) and its register row; none
// without a register row or a message.
[[nodiscard]] Result<std::optional<StoredMessage>> call_register_remove(Store& store, std::int64_t message_id);
// Removes the register's messages of these conversations, remembering the calls it showed so
// that a late copy does not bring them back; the number of messages deleted.
[[nodiscard]] Result<std::uint64_t> call_register_clear(Store& store, const std::vector<std::string>& addresses);
// Remembers removed calls for 48 hours after the newest, and at most the newest 1,000.
[[nodiscard]] Result<void> call_register_removed_add(Store& store, const std::vector<ChiamataDaTogliere>& calls);

// Unseen one-to-one calls of these counterparts; neither keys nor bodies are read.
[[nodiscard]] Result<std::uint64_t> call_register_unseen_count(Store& store, const std::vector<std::string>& addresses);
// Whether the message is a call the register counts unseen: a missed call not looked at yet.
[[nodiscard]] Result<bool> call_register_row_unseen(Store& store, std::int64_t message_id);
// Marks every entry of both halves seen, dropping register rows whose message is gone.
[[nodiscard]] Result<std::uint64_t> call_register_mark_seen(Store& store);
[[nodiscard]] Result<void> call_register_row_delete(Store& store, std::int64_t message_id);

// An absent or unreadable record is the empty register.
[[nodiscard]] Result<VociDiGruppo> call_register_group_load(Store& store);
// An empty register is stored as no record.
[[nodiscard]] Result<void> call_register_group_save(Store& store, const VociDiGruppo& register_);
// Newest first, strictly before the cursor in (at_ms, n) order.
[[nodiscard]] Result<std::vector<VoceDiGruppo>> call_register_group_page(Store& store, const std::vector<std::string>& group_ids,
                                                           std::uint64_t limit,
                                                           std::optional<GroupCallCursor> cursor);
[[nodiscard]] Result<std::uint64_t> call_register_group_unseen_count(Store& store, const std::vector<std::string>& group_ids);
[[nodiscard]] Result<bool> call_register_group_remove(Store& store, std::uint64_t n);
[[nodiscard]] Result<std::uint64_t> call_register_group_clear(Store& store, const std::vector<std::string>& group_ids);
// In the caller's transaction.
[[nodiscard]] Result<void> call_register_group_forget(Store& store, std::string_view group_id);

}  // namespace qv::store

template <>
struct qv::protocol::json::Record<qv::store::VociDiGruppo> {
  static constexpr std::string_view expecting = "struct VociDiGruppo";
  static constexpr auto fields = Fields{
      field("prossimo", &qv::store::VociDiGruppo::prossimo),
      field("voci", &qv::store::VociDiGruppo::voci),
  };
};

#pragma once
// Where each attachment upload stands, filed under the attachment id, so that it resumes after
// a restart; and the uploads that no waiting outgoing message needs any more.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/protocol/messaggi/caricamento_sigillato.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

struct Caricamento {
  std::string id;
  std::optional<std::string> gettone;
  std::uint64_t dichiarato = 0;
  bool in_un_colpo = false;

  bool operator==(const Caricamento&) const = default;
};

// Writes a live record, replacing any earlier one (an abandoned one included).
[[nodiscard]] Result<void> caricamento_put(Store& store, const Caricamento& upload);
// Only a live upload; an unreadable record reads as none.
[[nodiscard]] Result<std::optional<Caricamento>> caricamento_get(Store& store, std::string_view id);
// True when the stored token was exactly `token` and is now cleared.
[[nodiscard]] Result<bool> caricamento_clear_token(Store& store, std::string_view id, std::string_view token);

// A new upload, neither waiting nor abandoned, replacing any earlier record.
[[nodiscard]] Result<void> caricamento_begin(Store& store, std::string_view id, const std::optional<std::string>& gettone,
                               std::uint64_t dichiarato);
[[nodiscard]] Result<void> delete_caricamento(Store& store, std::string_view id);

// Every readable record in key order.
[[nodiscard]] Result<std::vector<std::pair<std::string, protocol::CaricamentoSigillato>>> caricamenti_list(Store& store);
// An unreadable record is an error here, not passed over.
[[nodiscard]] Result<void> abandon_caricamento(Store& store, std::string_view id);
[[nodiscard]] Result<std::vector<std::pair<std::string, protocol::CaricamentoSigillato>>> caricamenti_abandoned(Store& store);
// None unless the record reads and is abandoned.
[[nodiscard]] Result<std::optional<Caricamento>> abandoned_upload_of(Store& store, std::string_view id);
// At opening: uploads that were under way are given up, and waiting ones are kept only while
// a queued message needs them. The number abandoned.
[[nodiscard]] Result<std::uint64_t> abandon_stale_uploads(Store& store);
// `keep` is asked only for live uploads; the ids abandoned now.
[[nodiscard]] Result<std::vector<std::string>> caricamenti_abandon_unreferenced(Store& store,
                                                                 const std::function<bool(std::string_view)>& keep);

// Attachments of outgoing rows still queued, being sent or given up.
[[nodiscard]] Result<std::set<std::string>> attachment_ids_awaiting_send(Store& store);
[[nodiscard]] Result<bool> attachment_awaits_send(Store& store, std::string_view id);

}  // namespace qv::store

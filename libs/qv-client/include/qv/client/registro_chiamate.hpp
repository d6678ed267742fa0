#pragma once
// The call log: the account's one-to-one calls (their call-end messages) and group calls (the
// group-call register), newest first, in pages, over the store's call register. The area keeps
// nothing: each operation that needs them reads again which counterparts and groups are in view
// (contacts the lists may show, but for hidden and locked chats and requests; the local groups).
// Each holds the store mutex from first step to last and queues `registro_chiamate_cambiato`
// only once it is released.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/chiamate/fine_chiamata.hpp"

namespace qv::client {

struct Engine;

// One entry of a page. Its id is "m" and the call-end message's id, or "g" and the group-call
// entry's number. `peer`, `chiave_invio`, `nome_mostrato` and `soprannome` belong to one-to-one
// entries, `group_id` and `nome_gruppo` to group ones.
struct CallLogItem {
  std::string id;
  std::string call_id;
  std::optional<std::string> peer;
  std::optional<std::string> chiave_invio;
  std::optional<std::string> nome_mostrato;
  // `nome_mostrato` is the name the contact announced, cut short.
  bool nome_tagliato = false;
  std::optional<std::string> soprannome;
  std::string impronta;
  std::uint64_t cambi_nome_recenti = 0;
  std::optional<std::string> group_id;
  std::optional<std::string> nome_gruppo;
  std::uint64_t at_ms = 0;
  std::string esito;  // "persa", "senza_risposta", "parlata" or "non_riuscita"
  std::optional<std::uint32_t> durata_s;
  bool video = false;
  bool ho_chiamato_io = false;
  bool non_vista = false;
  bool scritta_da_me = false;
  bool operator==(const CallLogItem&) const = default;
};

// The next page starts after the entry with this time and id, the last of the page before.
struct CallLogCursor {
  std::int64_t prima_di_ms = 0;
  std::string prima_di_id;
};

// The order of entry ids at one time: group entries before call-end messages before what does
// not read, each kind by its number. All unreadable ids are equal.
struct CallLogKey {
  enum class Tipo : std::uint8_t { gruppo, messaggio, illeggibile };
  Tipo tipo = Tipo::illeggibile;
  std::uint64_t numero = 0;
  std::strong_ordering operator<=>(const CallLogKey& other) const;
  bool operator==(const CallLogKey& other) const { return (*this <=> other) == 0; }
};

// "g" or "m", at most one "+", and an unsigned decimal within 64 bits; anything else is
// unreadable.
CallLogKey parse_call_log_id(std::string_view id);

// The text an outcome shows under.
std::string_view call_outcome_text(protocol::EsitoLocale esito);

// At most min(`limite`, 500) entries, strictly after the cursor.
[[nodiscard]] std::expected<std::vector<CallLogItem>, ClientError> call_log_page(Engine& engine, std::uint32_t limite,
                                                                                 const std::optional<CallLogCursor>& cursor);
// Whatever is in view: removing a one-to-one entry deletes its call-end message, and the call
// is remembered so that a late copy of it is not filed again. An id that names neither kind is
// the "backup" error.
[[nodiscard]] std::expected<bool, ClientError> call_log_remove(Engine& engine, std::string_view id);
// The entries in view; the event is queued even when there were none.
[[nodiscard]] std::expected<std::uint64_t, ClientError> call_log_clear(Engine& engine);
// Every unseen mark, in view or not.
[[nodiscard]] std::expected<std::uint64_t, ClientError> call_log_mark_seen(Engine& engine);
// Reads only the marks and the messages' states, not the messages.
[[nodiscard]] std::expected<std::uint64_t, ClientError> call_log_unseen_count(Engine& engine);
// Whether the call-end message counts unseen: a missed call not looked at yet.
[[nodiscard]] std::expected<bool, ClientError> call_log_row_unseen(Engine& engine, std::int64_t message_id);

}  // namespace qv::client

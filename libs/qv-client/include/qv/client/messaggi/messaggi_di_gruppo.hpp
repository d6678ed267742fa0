/*
 * Static hooks through which store code templated on a codec handles group messages: text is
 * parsed into a record, its fields are read or a blanked copy is made, and the result is encoded
 * back to text.
 */
#pragma once
// The stored group message record as the store's generic group queries read and write it.

#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "qv/store/base/error.hpp"
#include "qv/store/messaggi/lapidi.hpp"

namespace qv::client {

struct CodiceDelMessaggioDiGruppo {
  using Record = protocol::SealedGroupMessage;
  // Text that does not parse comes back as a serialization error carrying the parser's message,
  // never as a half-filled record.
  [[nodiscard]] static store::Result<Record> parse(std::string_view text) {
    auto out = protocol::json::from_json<Record>(text);
    if (!out) return std::unexpected(store::StoreError::serialization(out.error().text()));
    return std::move(*out);
  }
  [[nodiscard]] static store::Result<std::string> encode(const Record& r) { return protocol::json::to_json(r); }
  // The view borrows from the record, so it must not outlive it.
  static std::string_view uid(const Record& r) { return r.uid; }
  static std::string_view sender(const Record& r) { return r.sender; }
  static std::string_view body(const Record& r) { return r.body; }
  static bool deleted(const Record& r) { return r.deleted; }
  // Blanks a copy: the caller's record keeps its content, and nothing is stored until the result
  // is encoded and written.
  static Record blank(const Record& r) {
    Record out = r;
    store::sealed_group_message_blank(out);
    return out;
  }
  // Gathers ids from three places in the record: the attachment, `a_vista_rif` and the structured
  // part.
  static std::vector<std::string> attachment_ids(const Record& r) {
    return store::attachment_ids_of_body(r.attachment, r.a_vista_rif, std::nullopt, r.speciale);
  }
};

}  // namespace qv::client

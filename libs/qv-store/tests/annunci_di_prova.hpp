#pragma once
// Owed announcements as the version before they lived in their rows kept them: one meta record
// per row, and a file laid out as that version left it.

#include <filesystem>

#include <fmt/format.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/messaggi/arrivi_da_annunciare.hpp"

namespace qv::store::test {

// The record that version wrote: the kind and the row in its key, a one-to-one event's two flags
// or a group's id in its value.
inline void put_owed_record(Store& store, const ArrivoDaAnnunciare& a) {
  const bool di_gruppo = a.tipo == TipoDiArrivo::Gruppo;
  const auto key = fmt::format("{}{:020}", di_gruppo ? "da_annunciare_di_gruppo:" : "da_annunciare:", a.riga);
  const Bytes value = di_gruppo ? Bytes(a.group_id.begin(), a.group_id.end())
                                : Bytes{static_cast<std::uint8_t>(a.mi_nomina), static_cast<std::uint8_t>(a.via_diretta)};
  must(meta_put(store, key, value));
}

// A closed store's file without the rows' marks, at the schema version before them.
inline void to_version_before_owed_rows(const std::filesystem::path& path) {
  auto c = must(Connection::open(path.string(), 0x02 /* read-write */));
  must(c.exec("DROP INDEX messages_da_annunciare; DROP INDEX group_messages_da_annunciare;"
              "ALTER TABLE messages DROP COLUMN da_annunciare; ALTER TABLE group_messages DROP COLUMN da_annunciare;"
              "PRAGMA user_version = 32;"));
}

}  // namespace qv::store::test

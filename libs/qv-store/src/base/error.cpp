/*
 * Builds the store's errors and turns them into the text shown for them. A factory sets the kind
 * and just the fields that kind uses, and text() later picks the sentence by kind and fills those
 * fields in. The variants for a damaged file all go through damaged(), differing in their detail.
 */
#include "qv/store/base/error.hpp"

#include <filesystem>

namespace qv::store {

namespace {

constexpr std::string_view kNonSiScrive = "Morvane non lo apre e non vi scrive niente";

// Keeps only the last component, so the folders of the path do not enter the message.
std::string store_file_name(std::string_view path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

StoreError StoreError::io(std::string detail) {
  StoreError e(Kind::Io);
  e.detail = std::move(detail);
  return e;
}

StoreError StoreError::database(int code, std::string detail) {
  StoreError e(Kind::Database);
  e.sqlite_code = code;
  e.detail = std::move(detail);
  return e;
}

StoreError StoreError::serialization(std::string detail) {
  StoreError e(Kind::Serialization);
  e.detail = std::move(detail);
  return e;
}

// Replaces what stands between double quotes with an ellipsis and keeps the rest: `key "abc"
// wrong` becomes `key "…" wrong`. Parser messages may quote the value they failed on, which here
// may be secret.
StoreError StoreError::serialization_of_secret(std::string_view detail) {
  std::string cut;
  for (std::size_t i = 0; i < detail.size(); ++i) {
    cut += detail[i];
    if (detail[i] != '"') continue;
    // Skip to the closing quote, past escaped ones.
    std::size_t j = i + 1;
    while (j < detail.size() && detail[j] != '"') j += detail[j] == '\\' ? 2 : 1;
    // An unclosed quote drops the rest of the text and still gets its closing mark.
    cut += "\u2026\"";
    // Leaves `i` on the closing quote, so the loop's own step passes it and it is not taken for an
    // opening one.
    i = j;
  }
  return serialization(std::move(cut));
}

StoreError StoreError::schema_too_new(std::int64_t found, std::int64_t known) {
  StoreError e(Kind::SchemaTooNew);
  e.found = found;
  e.known = known;
  return e;
}

StoreError StoreError::damaged(std::string detail) {
  StoreError e(Kind::Damaged);
  e.detail = std::move(detail);
  return e;
}

// The detail starts with the file name because text() puts "il magazzino locale " before it; the
// other damage messages follow the same pattern.
StoreError StoreError::damaged_file(std::string_view path, std::string_view found) {
  return damaged(fmt::format("{} e' guasto (SQLite: {}); {}", store_file_name(path), found, kNonSiScrive));
}

StoreError StoreError::emptied_file(std::string_view path) {
  return damaged(fmt::format("{} e' vuoto (0 byte): i dati che teneva non ci sono piu', e non se ne fa uno nuovo sopra; {}",
                             store_file_name(path), kNonSiScrive));
}

StoreError StoreError::damaged_in_a_run(std::string_view path) {
  return damaged(fmt::format("{} e' guasto (un'esecuzione che lo aveva aperto vi ha trovato un guasto); {}",
                             store_file_name(path), kNonSiScrive));
}

StoreError StoreError::linked_file(std::string_view path, std::string_view nome) {
  return damaged(fmt::format("{} ha un collegamento ad altro file al posto del suo {}; {}", store_file_name(path), nome,
                             kNonSiScrive));
}

StoreError StoreError::value_too_large(std::uint64_t count) {
  StoreError e(Kind::ValueTooLarge);
  e.count = count;
  return e;
}

// Details are inserted as they are, so anything secret has to be cut out before the error is
// built. A Protocol error without its inner error gives an empty text.
std::string StoreError::text() const {
  switch (kind) {
    case Kind::Io: return "errore di accesso al magazzino locale: " + detail;
    case Kind::Database: return "errore di database locale: " + detail;
    case Kind::Serialization: return "errore di serializzazione: " + detail;
    // A wrong key and altered data share one sentence.
    case Kind::CannotOpen: return "impossibile aprire il magazzino: chiave errata o dati alterati";
    case Kind::Protocol: return protocol ? protocol->text() : std::string{};
    case Kind::TooManyViewSignals: return "troppi segnali di visione in attesa del messaggio";
    case Kind::NoIdentity: return "nessuna identita nel magazzino";
    case Kind::PrekeyIdsExhausted: return "identificatori di prekey esauriti: serve una nuova identita";
    case Kind::SchemaTooNew:
      return fmt::format(
          "questo magazzino e stato scritto da una versione piu recente (schema {}, questa versione "
          "conosce fino a {}): aggiorna il programma invece di aprirlo con lo schema vecchio",
          found, known);
    case Kind::ValueTooLarge: return fmt::format("voce locale oltre la misura fissa ({} byte)", count);
    case Kind::InvalidValue: return "voce locale non valida";
    case Kind::DeviceMoveInProgress: return "passaggio a un telefono nuovo in corso";
    case Kind::PrekeyIdInUse: return "identificatore di prekey gia in uso: nessuna chiave viene sovrascritta";
    case Kind::Damaged: return "il magazzino locale " + detail;
  }
  // Reached only by a value outside the cases above. With no default in the switch, compilers can
  // warn when a new kind lacks its sentence.
  return {};
}

}  // namespace qv::store

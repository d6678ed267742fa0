/*
 * Turns the archive header into CBOR and back, and translates purposes to and from their names.
 */
#include "qv/export/intestazione.hpp"

#include "campi.hpp"

namespace qv::esportazione {

namespace {

using namespace campi;
using S = Scrittura;

// One table drives both decode_header and encode_header, so a field added here is read and written
// alike.
const auto kIntestazione = descrizione<Intestazione>(
    "struct Intestazione", richiesto("version", &Intestazione::version),
    richiesto("purpose", &Intestazione::purpose), richiesto("created_at_ms", &Intestazione::created_at_ms),
    predefinito("salt", &Intestazione::salt, S::NullSeAssente), richiesto("note", &Intestazione::note),
    predefinito("chiave", &Intestazione::chiave, S::SePresente),
    predefinito("conto", &Intestazione::conto, S::SePresente), predefinito("tipo", &Intestazione::tipo, S::SePresente),
    predefinito("generazione", &Intestazione::generazione, S::SePresente),
    predefinito("dispositivo", &Intestazione::dispositivo, S::SePresente));

}  // namespace

// The enum value is the index into the name table, so the table must keep the order of the
// enumerators; purpose_by_name turns the index back.
std::string_view purpose_name(Scopo scopo) { return NomiDi<Scopo>::nomi[static_cast<std::size_t>(scopo)]; }

std::optional<Scopo> purpose_by_name(std::string_view name) {
  const auto& nomi = NomiDi<Scopo>::nomi;
  for (std::size_t i = 0; i < nomi.size(); ++i) {
    if (nomi[i] == name) return static_cast<Scopo>(i);
  }
  return std::nullopt;
}

// ExportWriter::create_clear refuses these two purposes, so they are written only with a key.
bool admits_private_material(Scopo scopo) { return scopo == Scopo::Backup || scopo == Scopo::DeviceTransfer; }

// The first item head is read here because read_record expects it already taken.
std::expected<Intestazione, std::string> decode_header(ByteView item) {
  Lettore r(item);
  auto first = r.head();
  if (!first) return std::unexpected(std::move(first).error());
  return read_record(r, kIntestazione, *first, false);
}

Bytes encode_header(const Intestazione& header) {
  cbor::Scrittore w;
  write_record(w, kIntestazione, header);
  return w.finish();
}

}  // namespace qv::esportazione

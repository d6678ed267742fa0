/*
 * Checks an end-of-call record and turns it into the entry for the local call log, seen from this
 * account's side. The conversion does no checking of its own.
 */
#include "qv/protocol/chiamate/fine_chiamata.hpp"

#include <unicode/utf8.h>

namespace qv::protocol {
namespace {

bool is_control(UChar32 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool call_id_is_valid(const std::string& id) {
  if (id.empty() || id.size() > kMaxCallIdBytes) return false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(id.data());
  const auto length = static_cast<std::int32_t>(id.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    // Steps `i` over one whole UTF-8 sequence and gives a negative value for an ill-formed one, so
    // the next line refuses bad UTF-8 as well as control characters.
    U8_NEXT(s, i, length, c);
    if (c < 0 || is_control(c)) return false;
  }
  return true;
}

}  // namespace

bool fine_chiamata_is_valid(const FineChiamata& fine) {
  if (!call_id_is_valid(fine.call_id)) return false;
  // Only a call that was spoken must have a duration.
  if (fine.come == FineChiamata::Come::Parlata) return fine.durata_s && *fine.durata_s <= kMaxCallSeconds;
  return !fine.durata_s || *fine.durata_s <= kMaxCallSeconds;
}

FineChiamataLocale fine_chiamata_for_log(const FineChiamata& fine, bool outgoing) {
  FineChiamataLocale entry;
  entry.call_id = fine.call_id;
  entry.video = fine.video;
  entry.ho_chiamato_io = outgoing == fine.chiamava_chi_scrive;
  switch (fine.come) {
    case FineChiamata::Come::Parlata:
      entry.esito = EsitoLocale::Parlata;
      entry.durata_s = fine.durata_s;
      break;
    case FineChiamata::Come::NonRiuscita: entry.esito = EsitoLocale::NonRiuscita; break;
    case FineChiamata::Come::SenzaRisposta:
      entry.esito = entry.ho_chiamato_io ? EsitoLocale::SenzaRisposta : EsitoLocale::Persa;
      break;
  }
  return entry;
}

}  // namespace qv::protocol

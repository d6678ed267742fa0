/*
 * Weighs an attachment's size against limits that are themselves accepted; being split in pieces
 * rules out only the whole save.
 */
#include "lib/pagine.hpp"

namespace qv::desktop {

bool saved_whole(const AllegatoInPagina& allegato) { return !allegato.a_pezzi && allegato.size <= kAllegatoIntero; }

bool loads_by_itself(bool ha_media_id, const AllegatoInPagina& allegato, bool fidato, bool in_uscita) {
  return ha_media_id && (fidato || in_uscita) && allegato.size <= kAllegatoDaSolo;
}

}  // namespace qv::desktop

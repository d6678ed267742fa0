/*
 * Turns each kind of group-layer error into its Italian sentence and wraps that sentence in the
 * client error.
 */
#include "gruppi/mls/errore.hpp"

#include <fmt/format.h>

namespace qv::client::gruppi::mls {

std::string GroupLayerError::text() const {
  switch (kind) {
    case Kind::Mls: return "errore MLS: " + detail;
    case Kind::Serializzazione: return "errore di serializzazione: " + detail;
    case Kind::CredenzialeIlleggibile: return "credenziale non interpretabile";
    case Kind::ArchivioDiverso: return "l'archivio dichiarato non corrisponde ai membri del gruppo: " + detail;
    // This device's epoch fills the first place and the message's the second: 7 and 5 read as
    // "all'epoca 7, il messaggio alla 5".
    case Kind::FuoriEpoca:
      return fmt::format("messaggio fuori epoca: questo dispositivo \u00e8 all'epoca {}, il messaggio alla {}", epoch,
                         message_epoch);
    case Kind::SoloAmministratoriTolgono: return "solo chi amministra il gruppo puo togliere qualcuno";
    case Kind::SoloAmministratoriAggiungono: return "in questo gruppo aggiunge persone solo chi lo amministra";
    case Kind::SoloAmministratoriSchermate:
      return "solo chi amministra il gruppo puo cambiare \u00abniente schermate\u00bb";
    case Kind::SchermateSenzaAmministratori:
      return "\u00abniente schermate\u00bb si accende solo in un gruppo con chi lo amministra";
    case Kind::PropostaFuoriCommit:
      return "una proposta fuori da un commit: qui le proposte viaggiano dentro i commit";
  }
  // Reached only by a value outside the enumerators. With no default case, compilers can warn when
  // a new Kind lacks a sentence.
  return {};
}

// Only the text crosses over, so callers outside cannot tell one Kind from another except by its
// words.
ClientError to_client_error(const GroupLayerError& e) { return errore<Codice::gruppo>(e.text()); }

}  // namespace qv::client::gruppi::mls

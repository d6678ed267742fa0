/*
 * Applies two settings that belong to a conversation and not to one message: the screenshot flags
 * of both sides and the shared wallpaper. Both functions write through the store they are given
 * and return the event to show, or none when nothing was applied; only a store failure is an
 * error. A wallpaper offer passes from the severed check through the sender and version checks to
 * the form check before the store decides whether it takes effect.
 */
#include "ricezione/impostazioni_della_conversazione.hpp"

#include <limits>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/crypto/uuid.hpp"
#include "annotatore.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/contatti/sfondi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "errore/esiti.hpp"
#include "qv/client/satura.hpp"

namespace qv::client {

namespace {

// Parsing alone is not enough: a spelling that parses but prints differently is refused, so an id
// has a single text form to compare and store.
bool canonical_uuid(std::string_view text) {
  auto parsed = Uuid::parse(text);
  return parsed && parsed->text() == text;
}

bool well_formed(const protocol::SfondoComune& offer) {
  if (const auto* di_serie = std::get_if<protocol::SfondoComune::DiSerie>(&offer.value)) {
    return !di_serie->blob.empty() && di_serie->blob.size() <= kSfondoDiSerieMassimo;
  }
  const auto& foto = std::get<protocol::SfondoComune::Foto>(offer.value).allegato;
  // The attachment must be an ordinary picture within the size limit, neither a voice message nor
  // a protected one.
  return foto.size <= kSfondoFotoMassima && !foto.voice && !foto.protetto;
}

// A version far ahead of the saved one would lock out every later offer.
std::expected<bool, ClientError> peer_offer_admitted(store::Store& store, const protocol::IdentityAddress& peer,
                                                     std::string_view offer_id, std::uint64_t versione) {
  auto saved = store::sfondo_comune_get(store, protocol::address_to_text(peer));
  if (!saved) return from_store(saved.error());
  const std::uint64_t base = *saved ? (*saved)->versione : 0;
  // With version 5 saved, offers up to 5 plus kSfondoVersioniAvanti pass; with none saved the base
  // is 0. The addition saturates, so a base near the maximum does not wrap round to a tiny limit.
  // Older versions pass here and are left to sfondo_comune_apply.
  return versione <= saturating_add(base, kSfondoVersioniAvanti) && canonical_uuid(offer_id);
}

}  // namespace

// An absent flag is left as stored, and the event is built from what is read back. Example: mio is
// false, suo is absent and the stored suo is true; the event then says true for the conversation,
// false for ours and true for theirs.
Result<std::optional<ClientEvent>> apply_screenshot_flags(Engine& engine, store::Store& store, const protocol::IdentityAddress& peer,
                             std::optional<bool> mio, std::optional<bool> suo) {
  if (!mio && !suo) return std::optional<ClientEvent>{};
  const auto now = static_cast<std::int64_t>(engine.orologio->unix_ms());
  if (mio) {
    if (auto set = store::niente_schermate_set(store, peer, store::DiChi::Mio, *mio, now); !set) {
      return from_store(set.error());
    }
  }
  if (suo) {
    if (auto set = store::niente_schermate_set(store, peer, store::DiChi::Suo, *suo, now); !set) {
      return from_store(set.error());
    }
  }
  auto flags = store::niente_schermate_get(store, peer);
  if (!flags) return from_store(flags.error());
  return std::optional<ClientEvent>(
      eventi::NienteSchermate{protocol::address_to_text(peer), flags->mio || flags->suo, flags->mio, flags->suo});
}

Result<std::optional<ClientEvent>> apply_shared_wallpaper(Engine&, store::Store& store, const protocol::IdentityAddress& peer,
                             std::string_view offer_id, const std::optional<protocol::SfondoComune>& offer,
                             std::uint64_t versione, std::uint64_t at_ms, bool da_me) {
  const std::string peer_text = protocol::address_to_text(peer);
  auto severed = store::reciso_exists(store, peer_text);
  if (!severed) return from_store(severed.error());
  if (*severed) return std::optional<ClientEvent>{};
  bool admitted = true;
  // An offer from our own side skips the contact and version checks, but not the severed check
  // above or the form check below. A peer's offer needs a contact that is neither a pending
  // request nor blocked.
  if (!da_me) {
    auto contact = store::get_contact(store, peer);
    if (!contact) return from_store(contact.error());
    if (!*contact || (*contact)->richiesta || (*contact)->blocked) return std::optional<ClientEvent>{};
    auto within = peer_offer_admitted(store, peer, offer_id, versione);
    if (!within) return std::unexpected(within.error());
    admitted = *within;
  }
  // An offer without content has no form to check and goes on to the store with its version.
  if (!admitted || (offer && !well_formed(*offer))) {
    ricezione::annota(esecuzione::Livello::Info, "sfondo ricevuto scartato");
    return std::optional<ClientEvent>{};
  }
  // Counted from the message's own time, not from now, so a late delivery does not lengthen the
  // notice's life.
  auto expiry = message_expiry(store, peer, at_ms);
  if (!expiry) return std::unexpected(expiry.error());
  store::AnnuncioSfondo annuncio;
  annuncio.uid = std::string(offer_id);
  annuncio.versione = versione;
  annuncio.at_ms = static_cast<std::int64_t>(at_ms);
  if (*expiry) annuncio.expires_at = static_cast<std::int64_t>(**expiry);
  annuncio.da_me = da_me;
  annuncio.contenuto = offer;
  auto applied = store::sfondo_comune_apply(store, peer, annuncio, store::insert_system_row);
  if (!applied) return from_store(applied.error());
  // Any other outcome means the store did not save this offer, so no event is raised.
  if (!std::holds_alternative<store::SfondoSalvato>(*applied)) return std::optional<ClientEvent>{};
  return std::optional<ClientEvent>(eventi::SfondoCondiviso{peer_text, da_me});
}

}  // namespace qv::client

/*
 * Keeps a contact's profile photo in step with announcements, imports and removals. The image
 * bytes lie in meta under two prefixes followed by the hex of the peer index, while the contact's
 * row holds the reference, the version and the ready flag. Where both change, the images are
 * written or deleted first and the row is saved last. No transaction is opened here, so a caller
 * that needs both to land together must hold one.
 */
#include "qv/store/contatti/foto_contatti.hpp"

#include "qv/protocol/messaggi/foto_profilo.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "base/indice_del_pari.hpp"

namespace qv::store {

namespace {

using Kind = EsitoFoto::Kind;

constexpr std::string_view kFotoPrefix = "foto_profilo:";
constexpr std::string_view kMiniPrefix = "foto_profilo_mini:";


// Photos of people the user keeps out are never taken.
Result<bool> shut_out(Store& store, const protocol::Contact& contact) {
  if (contact.blocked || contact.richiesta || contact.rifiutata) return true;
  return reciso_exists(store, protocol::address_to_text(contact.address));
}

}  // namespace

// Only a strictly higher version counts: with 5 stored, 4 and 5 are ignored and 6 is taken.
// Ignored announcements return a default EsitoFoto and save nothing.
Result<EsitoFoto> contact_photo_update(Store& store, const protocol::IdentityAddress& address,
                                       const AnnuncioFoto& annuncio, std::int64_t now_ms) {
  QV_TRY(auto contact, get_contact(store, address));
  if (!contact) return EsitoFoto{};
  QV_TRY(bool out, shut_out(store, *contact));
  if (out) return EsitoFoto{};
  // False after an import, which sets the ready flag but leaves no reference, so the next valid
  // photo announced is reported as new.
  bool had_ready = contact->foto && contact->foto_pronta;
  if (annuncio.foto_versione <= contact->foto_versione) return EsitoFoto{};

  EsitoFoto esito;
  if (!annuncio.foto) {
    QV_TRY_VOID(contact_photo_delete(store, address));
    contact->foto.reset();
    contact->foto_pronta = false;
    contact->foto_cambiata_at_ms.reset();
    esito.kind = Kind::Removed;
  } else if (!protocol::check_photo_ref(*annuncio.foto)) {
    // Returning before the version is raised lets a valid announcement with this same version
    // still be accepted later.
    return EsitoFoto{};
  } else if (had_ready && contact->foto->plaintext_digest == annuncio.foto->plaintext_digest) {
    // The picture is the same, so the stored images and the ready flag stay; only the reference is
    // replaced.
    contact->foto = annuncio.foto;
    esito.kind = Kind::Unchanged;
  } else {
    QV_TRY_VOID(contact_photo_delete(store, address));
    // A change is noted only when there was a reference before: a first photo, or one that follows
    // an import, is not a change.
    if (contact->foto) {
      auto now = static_cast<std::uint64_t>(now_ms);
      profile_change_note(*contact, now);
      contact->foto_cambiata_at_ms = now;
    }
    contact->foto = annuncio.foto;
    contact->foto_pronta = false;
    esito = {Kind::NewPhoto, annuncio.foto};
  }
  contact->foto_versione = annuncio.foto_versione;
  QV_TRY_VOID(put_contact(store, *contact, now_ms));
  return esito;
}

// The same bytes are stored under both prefixes. The version is set without comparing it with the
// stored one, so an import can also lower it.
Result<bool> contact_photo_import(Store& store, const protocol::IdentityAddress& address, std::uint64_t foto_versione,
                                  ByteView jpeg) {
  QV_TRY(auto contact, get_contact(store, address));
  if (!contact) return false;
  QV_TRY(bool out, shut_out(store, *contact));
  if (out || !protocol::check_profile_photo(jpeg)) return false;
  auto idx = peer_idx_for(store, address).hex();
  QV_TRY_VOID(meta_put(store, std::string(kFotoPrefix) + idx, jpeg));
  QV_TRY_VOID(meta_put(store, std::string(kMiniPrefix) + idx, jpeg));
  contact->foto.reset();
  contact->foto_versione = foto_versione;
  contact->foto_pronta = true;
  QV_TRY_VOID(put_contact(store, *contact, 0));
  return true;
}

// Returns whether the contact's row changed; the images are deleted even when there is no contact.
// Resetting the version to 0 lets an already seen version, such as 3, be accepted again, while
// keeping it at 3 makes that announcement ignored.
Result<bool> contact_photo_forget(Store& store, const protocol::IdentityAddress& address, bool reset_versione) {
  QV_TRY_VOID(contact_photo_delete(store, address));
  QV_TRY(auto contact, get_contact(store, address));
  if (!contact) return false;
  bool has_photo = contact->foto || contact->foto_pronta;
  if (!has_photo && !(reset_versione && contact->foto_versione != 0)) return false;
  contact->foto.reset();
  contact->foto_pronta = false;
  contact->foto_cambiata_at_ms.reset();
  if (reset_versione) contact->foto_versione = 0;
  QV_TRY_VOID(put_contact(store, *contact, 0));
  return true;
}

// Leaves the contact's row alone: the caller must clear the ready flag and save, or the row goes
// on claiming an image that is gone.
Result<void> contact_photo_delete(Store& store, const protocol::IdentityAddress& address) {
  auto idx = peer_idx_for(store, address).hex();
  QV_TRY_VOID(meta_delete(store, std::string(kFotoPrefix) + idx));
  return meta_delete(store, std::string(kMiniPrefix) + idx);
}

}  // namespace qv::store

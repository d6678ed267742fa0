/*
 * Chooses the wallpaper of a conversation and stores the user's choice. Reading tries the one
 * shared by the other person, then the one set for that conversation, then the default. A shared
 * one that has yet to be fetched is reported beside the fallback, and wallpaper() then starts its
 * download.
 */
#include "qv/client/facciata/sfondi.hpp"

#include <string>

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/contatti/sfondi.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

// An absent value stays absent, while an empty one becomes empty Bytes.
std::optional<Bytes> copied(const std::optional<SecretBytes>& valore) {
  if (!valore) return std::nullopt;
  return Bytes(valore->begin(), valore->end());
}

// A blocked contact's or a severed person's shared wallpaper is never shown.
store::Result<bool> may_show_shared(store::Store& store, std::string_view chi) {
  // Someone with no contact row is not thereby excluded: the severed list then decides alone.
  QV_TRY(auto contatto, store::get_contact(store, chi));
  if (contatto && contatto->blocked) return false;
  QV_TRY(auto reciso, store::reciso_exists(store, chi));
  return !reciso;
}

store::Result<SfondoLetto> read_from(store::Store& store, std::optional<std::string_view> chi) {
  SfondoLetto out;
  if (chi) {
    QV_TRY(auto mostrabile, may_show_shared(store, *chi));
    if (mostrabile) {
      QV_TRY(auto condiviso, store::sfondo_comune_get(store, *chi));
      if (condiviso && condiviso->vale && !condiviso->rifiutato) {
        // A flagged blob that turns out to be absent does not end the search; the download check
        // and the fallbacks still follow.
        if (condiviso->c_e_blob) {
          QV_TRY(auto immagine, store::sfondo_comune_blob_get(store, *chi));
          if (immagine) {
            out.valore = copied(immagine);
            return out;
          }
        }
        if (condiviso->da_scaricare) {
          // No return here: the caller gets the own or default wallpaper to show in the meantime,
          // with the download details next to it.
          out.da_scaricare = SfondoDaScaricare{*condiviso->da_scaricare, condiviso->versione, condiviso->uid};
        }
      }
    }
    QV_TRY(auto proprio, store::sfondo_get(store, *chi));
    if (proprio) {
      out.valore = copied(proprio);
      return out;
    }
  }
  QV_TRY(auto predefinito, store::sfondo_get(store, std::nullopt));
  out.valore = copied(predefinito);
  return out;
}

}  // namespace

std::expected<SfondoLetto, ClientError> read_wallpaper(store::Store& store, std::optional<std::string_view> chi) {
  return facciata::mappato(read_from(store, chi));
}

std::expected<void, ClientError> set_wallpaper(Client& client, std::optional<std::string_view> chi,
                                               std::optional<ByteView> valore) {
  return store_entry(engine_of(client), [&](store::Store& store) {
    // Without chi the default is written; with it, only that conversation's own entry, leaving the
    // shared one to its own functions.
    if (!chi) return facciata::mappato(store::sfondo_set(store, std::nullopt, valore));
    return facciata::mappato(store::sfondo_set_own(store, *chi, valore));
  });
}

std::expected<std::optional<Bytes>, ClientError> wallpaper(Client& client, std::optional<std::string_view> chi) {
  Engine& engine = engine_of(client);
  return store_entry(engine, [&](store::Store& store) -> std::expected<std::optional<Bytes>, ClientError> {
    auto letto = read_wallpaper(store, chi);
    if (!letto) return std::unexpected(letto.error());
    // chi is copied into a string because the download may outlast the caller's view.
    if (chi && letto->da_scaricare) spawn_shared_wallpaper_download(engine, std::string(*chi), std::move(*letto->da_scaricare));
    return std::move(letto->valore);
  });
}

}  // namespace qv::client

/*
 * Reads the stored wallpaper of a chat, or the default one, and turns its bytes into the view for
 * the interface. The lookup in the store uses the scope without its group prefix, while the media
 * handle uses the scope as written.
 */
#include "comandi/sfondo_del_registro.hpp"

#include "comandi/corpo.hpp"
#include "media/registro_media.hpp"
#include "nucleo/sfondo.hpp"
#include "qv/client/facciata/sfondi.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop {

// The result borrows the characters of `chi`, which must outlive it. "group:ab12" gives "ab12".
std::optional<std::string_view> wallpaper_chat(const std::optional<std::string>& chi) {
  if (!chi || chi->empty()) return std::nullopt;
  std::string_view chat = *chi;
  if (chat.size() >= 6 && chat.starts_with("group:")) chat.remove_prefix(6);
  return chat;
}

varco::Esito<varco::SfondoView> read_wallpaper_view(client::Client& client, RegistroMedia& registro,
                                                    const std::optional<std::string>& chi) {
  QV_TRY(auto salvato, dal_client(client::wallpaper(client, wallpaper_chat(chi))));
  std::optional<ByteView> valore;
  // A view over `salvato`, which has to stay alive while the bytes are parsed.
  if (salvato) valore = ByteView(*salvato);
  const auto letto = wallpaper_from_stored(valore);
  switch (letto.tipo) {
    case TipoDiSfondo::Nessuno: return varco::SfondoView{"nessuno", std::nullopt, std::nullopt};
    case TipoDiSfondo::Tinta: return varco::SfondoView{"tinta", letto.tinta, std::nullopt};
    case TipoDiSfondo::Foto: return varco::SfondoView{"foto", std::nullopt, registro_wallpaper_id(registro, chi.value_or(""))};
    // Leaves the switch for the return below it.
    case TipoDiSfondo::Trama: break;
  }
  return varco::SfondoView{"trama", std::nullopt, std::nullopt};
}

}  // namespace qv::desktop

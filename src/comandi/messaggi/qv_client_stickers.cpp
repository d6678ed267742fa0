/*
 * Lists the recent stickers as id, cleaned emoji and image handle. The image bytes move into the
 * media registry, and the reply carries their handles instead.
 */
#include "comandi/adesivi.hpp"
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/registro_media.hpp"
#include "qv/client/facciata/adesivi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/viste_impostazioni.hpp"

namespace qv::desktop::comandi {

// Every listing gives every sticker a new handle; the images stay in memory for the scheme.
protocol::json::Value qv_client_stickers(const Contesto&, argomenti::qv_client_stickers a) {
  return varco::reply_json_stickers(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::vector<varco::StickerItem>> {
    QV_TRY(auto stickers, dal_client(client::recent_stickers(client, client::kMaxAdesivi)));
    std::vector<Bytes> immagini;
    immagini.reserve(stickers.size());
    // Only the images are moved out here; ids and emoji stay for the second loop.
    for (auto& s : stickers) immagini.push_back(std::move(s.image));
    auto maniglie = registro_register_stickers(a.registro, a.dove, std::move(immagini));
    std::vector<varco::StickerItem> voci;
    for (std::size_t i = 0; i < stickers.size(); ++i) {
      // One index joins a sticker to its handle, so the registry must return one handle for each
      // image, in the order given.
      voci.push_back({std::move(stickers[i].id), clean_emoji(stickers[i].emoji), std::move(maniglie[i])});
    }
    return voci;
  }));
}

}  // namespace qv::desktop::comandi

#pragma once
// PC settings, stickers, wallpapers, uploads and the disappearing-messages strip's durations,
// as the interface reads them. Every member is written (null, []).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/varco/guaio.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::varco {

struct ImpostazioniPcView {
  std::uint8_t anteprima = 0;
  bool avvio = false;
  bool vassoio = false;
  bool comprimi = false;
};

struct StickerItem {
  std::string id;
  std::optional<std::string> emoji;
  std::optional<std::string> immagine;
};

struct SfondoView {
  std::string tipo;  // "nessuno", "trama", "tinta" or "foto"
  std::optional<std::uint8_t> tinta;
  std::optional<std::string> id;
};

struct TransferItem {
  std::uint64_t chiave = 0;
  std::string filename;
  std::string mime;
  std::string destinazione;
  bool gruppo = false;
  std::uint64_t byte_mandati = 0;
  std::uint64_t byte_totali = 0;
  std::string fase;
  std::uint32_t tentativo = 0;
};

// A duration of the strip, in whole units.
struct DurataView {
  std::uint32_t quanti = 0;
  std::string unita;
};

json::Value impostazioni_pc_view_json(const ImpostazioniPcView& view);
json::Value sticker_item_json(const StickerItem& item);
json::Value sfondo_view_json(const SfondoView& view);
json::Value transfer_item_json(const TransferItem& item);
// Puts the duration under the key, or null when there is none.
void write_durata(Oggetto& oggetto, std::string_view key, const std::optional<DurataView>& durata);

json::Value reply_json_pc_settings(Esito<ImpostazioniPcView> esito);
json::Value reply_json_stickers(Esito<std::vector<StickerItem>> esito);
json::Value reply_json_wallpaper(Esito<SfondoView> esito);
json::Value reply_json_transfers(Esito<std::vector<TransferItem>> esito);

}  // namespace qv::varco

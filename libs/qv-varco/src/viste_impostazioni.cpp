/*
 * Writes stickers, wallpaper, transfers and desktop settings as JSON objects and wraps them into
 * replies through scrittura.hpp. write_durata differs from the other writers: it adds a key to an
 * object the caller is still building, and the caller finishes that object itself.
 */
#include "qv/varco/viste_impostazioni.hpp"

#include "scrittura.hpp"

namespace qv::varco {

json::Value sticker_item_json(const StickerItem& s) {
  Oggetto o;
  o.text("id", s.id).text_or_null("emoji", s.emoji).text_or_null("immagine", s.immagine);
  return std::move(o).value();
}

json::Value sfondo_view_json(const SfondoView& s) {
  Oggetto o;
  o.text("tipo", s.tipo).u64_or_null("tinta", s.tinta).text_or_null("id", s.id);
  return std::move(o).value();
}

// The bytes sent and the total are both written raw, with no percentage worked out here, so a
// reader has to allow for a total of zero before dividing.
json::Value transfer_item_json(const TransferItem& t) {
  Oggetto o;
  o.u64("chiave", t.chiave)
      .text("filename", t.filename)
      .text("mime", t.mime)
      .text("destinazione", t.destinazione)
      .flag("gruppo", t.gruppo)
      .u64("byte_mandati", t.byte_mandati)
      .u64("byte_totali", t.byte_totali)
      .text("fase", t.fase)
      .u64("tentativo", t.tentativo);
  return std::move(o).value();
}

// The key is written in both cases, null without a duration and a nested object with one. The
// result of duration_unit(3'600) gives quanti 1 and unita "ore".
void write_durata(Oggetto& oggetto, std::string_view key, const std::optional<DurataView>& durata) {
  if (!durata) {
    oggetto.null(key);
    return;
  }
  Oggetto o;
  o.u64("quanti", durata->quanti).text("unita", durata->unita);
  oggetto.put(key, std::move(o).value());
}

json::Value impostazioni_pc_view_json(const ImpostazioniPcView& i) {
  Oggetto o;
  o.u64("anteprima", i.anteprima).flag("avvio", i.avvio).flag("vassoio", i.vassoio).flag("comprimi", i.comprimi);
  return std::move(o).value();
}

json::Value reply_json_pc_settings(Esito<ImpostazioniPcView> esito) {
  return reply_view(std::move(esito), impostazioni_pc_view_json);
}
json::Value reply_json_stickers(Esito<std::vector<StickerItem>> esito) {
  return reply_views(std::move(esito), sticker_item_json);
}
json::Value reply_json_wallpaper(Esito<SfondoView> esito) { return reply_view(std::move(esito), sfondo_view_json); }
json::Value reply_json_transfers(Esito<std::vector<TransferItem>> esito) {
  return reply_views(std::move(esito), transfer_item_json);
}

}  // namespace qv::varco

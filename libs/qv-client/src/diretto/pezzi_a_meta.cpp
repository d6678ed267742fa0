// Direct downloads left with pieces missing: remembered from the first interruption, forgotten
// once the file is whole, and given up with their partial file after three days.
#include "diretto/record_su_richiesta.hpp"
#include "qv/client/media.hpp"
#include "qv/store/allegati/file_diretti.hpp"

namespace qv::client {

namespace {

// note_half_done returns nothing, so a failed write shows up only in this warning.
void non_ricordati(const store::StoreError& e) {
  kAnnotaCaricaDiretto(esecuzione::Livello::Avviso, "file in diretta: pezzi a meta' non ricordati",
                       {{"errore", e.text()}});
}

}  // namespace

void note_half_done(Engine& engine, std::string_view id, std::uint64_t atteso, bool completo) {
  auto store = engine.store.lock();
  const auto letto = store::meta_get(*store, std::string(kChiavePezziAMeta) + std::string(id));
  // A failed read counts as no record: a completed file then returns without erasing anything, and
  // an interrupted one writes a record with a fresh time.
  const bool c_e = letto && *letto;
  store::Result<void> fatto;
  if (completo) {
    if (!c_e) return;
    fatto = store::file_diretti_meta_set(*store, store::FileDirettiGenere::AMeta, id, std::nullopt);
  } else {
    // The first interruption's time stays.
    if (c_e) return;
    const std::string testo = protocol::json::to_json(PezziAMeta{engine.orologio->unix_ms(), atteso});
    fatto = store::file_diretti_meta_set(*store, store::FileDirettiGenere::AMeta, id, as_bytes(testo));
  }
  if (!fatto) non_ricordati(fatto.error());
}

void sweep_half_done(Engine& engine, std::uint64_t now_ms) {
  // The lock lasts only for this statement, so the loop below can take it again for each removal.
  auto elenco = store::file_diretti_list(*engine.store.lock(), store::FileDirettiGenere::AMeta);
  if (!elenco) return;
  const auto togli = [&](const std::string& id) {
    (void)store::file_diretti_meta_set(*engine.store.lock(), store::FileDirettiGenere::AMeta, id, std::nullopt);
  };
  for (const auto& [id, valore] : *elenco) {
    const auto record = read_direct_record<PezziAMeta>(ByteView(valore.data(), valore.size()));
    if (!record) continue;
    // An expected length of 0 never matches here, so such a record goes by its age alone.
    if (record->atteso > 0 && media_file_len(engine.media, id) == record->atteso) {
      togli(id);
    } else if ((now_ms > record->dal_ms ? now_ms - record->dal_ms : 0) > kPezziAMetaScaduti) {
      // The file goes before its record, so a stop between the two leaves a record from which a
      // later sweep can finish.
      remove_media_file(engine.media, id);
      togli(id);
    }
  }
}

}  // namespace qv::client

/*
 * Narrows a list of attachment ids down to those with no remaining use and deletes their local
 * files, leaving the costly scan of stored messages for last. orphan_sweep does the narrowing; the
 * queue pass calls it with a limiter and orphans_among without one, both holding the store lock
 * from start to end. A store error at one of the checks ends the sweep before a file is removed.
 * The overloads taking an Engine pass in its store, media folder and upload registry.
 */
#include "allegati/orfani.hpp"

#include <algorithm>
#include <limits>

#include "allegati/caricamenti.hpp"
#include "allegati/stato_dell_area.hpp"
#include "qv/client/engine.hpp"
#include "annotatore.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/store/allegati/orfani.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client {

namespace {


// Only the group's image is read: every other member of the record is skipped.
struct ImmagineDelGruppo {
  std::optional<protocol::AttachmentRef> image;
};

void avvisa_orfani(std::string messaggio, const store::StoreError& e) {
  Annotatore{"qv_client::orfani"}.con_errore(esecuzione::Livello::Avviso, std::move(messaggio), e.text());
}

}  // namespace
}  // namespace qv::client

namespace qv::protocol::json {

template <>
struct Record<client::ImmagineDelGruppo> {
  static constexpr std::string_view expecting = "struct ImmagineDelGruppo";
  static constexpr auto fields = Fields{field("image", &client::ImmagineDelGruppo::image, defaulted)};
};

}  // namespace qv::protocol::json

namespace qv::client {

LimitatoreOrfani::LimitatoreOrfani(const esecuzione::Orologio& orologio)
    : orologio_(orologio),
      intervallo_(std::chrono::seconds(10)),
      ultima_ricarica_(orologio.adesso()),
      gettoni_(8),
      capienza_(8) {}

bool LimitatoreOrfani::try_take() {
  std::lock_guard lock(mutex_);
  const auto adesso = orologio_.adesso();
  // A full bucket moves its reference time to now, so time spent full earns nothing. After an idle
  // hour there are still eight tokens, and the next one is earned 10 s after the call that took
  // the first.
  if (gettoni_ >= capienza_) {
    ultima_ricarica_ = adesso;
  } else if (adesso > ultima_ricarica_) {
    const auto trascorsi = static_cast<std::uint64_t>((adesso - ultima_ricarica_) / intervallo_);
    // Clamped before narrowing, so a very long gap cannot wrap to a small count.
    const auto k = static_cast<std::uint32_t>(std::min<std::uint64_t>(trascorsi, std::numeric_limits<std::uint32_t>::max()));
    if (k > 0) {
      const std::uint64_t somma = std::uint64_t{gettoni_} + k;
      if (somma < capienza_) {
        gettoni_ = static_cast<std::uint32_t>(somma);
        // Advances by the intervals credited, not to now, so the remainder still counts. With 3
        // tokens and 25 s elapsed, k is 2, the bucket holds 5, and the other 5 s go toward the
        // next token.
        ultima_ricarica_ += intervallo_ * k;
      } else {
        gettoni_ = capienza_;
        ultima_ricarica_ = adesso;
      }
    }
  }
  if (gettoni_ == 0) return false;
  --gettoni_;
  return true;
}

store::Result<void> keep_group_images(store::Store& store, std::set<std::string>& candidati) {
  auto gruppi = store::groups_by_update(store);
  if (!gruppi) return std::unexpected(gruppi.error());
  for (const auto& [id, testo] : *gruppi) {
    auto letto = protocol::json::from_json<ImmagineDelGruppo>(testo);
    if (letto) {
      if (letto->image) candidati.erase(letto->image->id);
      continue;
    }
    // A plain substring search, so an id also matches outside the image member. The cost of a
    // false match is a file kept, not a file lost.
    std::erase_if(candidati, [&](const std::string& c) { return testo.find(c) != std::string::npos; });
  }
  return {};
}

store::Result<EsitoOrfani> orphan_sweep(store::Store& store, const MediaStore& media, Registro& registro,
                                        std::span<const std::string> ids, LimitatoreOrfani* limitatore) {
  // With no media folder the answer is an empty list rather than OrfaniRinviati, so the queue pass
  // treats its ids as checked and takes them off the queue.
  if (!media.cartella) return EsitoOrfani{std::vector<std::string>{}};
  std::set<std::string> candidati;
  for (const auto& id : ids) {
    // Skips repeated candidates, ids without a file and uploads still running, before the store is
    // asked about them.
    if (candidati.contains(id) || !media_file_exists(media, id) || is_upload_in_progress(registro, id)) continue;
    auto registrato = store::count_caricamento(store, id);
    if (!registrato) return std::unexpected(registrato.error());
    if (!*registrato) candidati.insert(id);
  }
  if (candidati.empty()) return EsitoOrfani{std::vector<std::string>{}};
  if (auto tenuti = keep_group_images(store, candidati); !tenuti) return std::unexpected(tenuti.error());
  // The token is taken only when candidates survive the cheaper checks, so a pass with nothing
  // left to scan for does not drain the bucket. A null limiter means no pacing.
  if (!candidati.empty() && limitatore && !limitatore->try_take()) return EsitoOrfani{OrfaniRinviati{}};
  if (!candidati.empty()) {
    auto nominati = store::attachment_refs_all(store, candidati);
    if (!nominati) return std::unexpected(nominati.error());
    for (const auto& id : *nominati) candidati.erase(id);
  }
  // A std::set of strings is already in ascending byte order.
  std::vector<std::string> tolti(candidati.begin(), candidati.end());
  for (const auto& id : tolti) remove_media_file(media, id);
  return EsitoOrfani{std::move(tolti)};
}

void check_orphan_queue(esecuzione::Custodito<store::Store>& custodito, const MediaStore& media, Registro& registro,
                        LimitatoreOrfani& limitatore) {
  // Held until the queue is updated, so the ids read, checked and removed are seen under one lock.
  auto store = custodito.lock();
  auto coda = store::orphan_queue_read(*store);
  if (!coda) return avvisa_orfani("coda degli orfani non letta", coda.error());
  if (coda->empty()) return;
  auto esito = orphan_sweep(*store, media, registro, *coda, &limitatore);
  if (!esito) return avvisa_orfani("orfani non guardati: si riprova al giro dopo", esito.error());
  // Returning here, as on the errors above, leaves the queue as it was, and the same ids come up
  // again on the next pass.
  if (std::holds_alternative<OrfaniRinviati>(*esito)) return;
  if (auto tolti = store::orphan_queue_remove(*store, *coda); !tolti) avvisa_orfani("coda degli orfani non aggiornata", tolti.error());
}

std::vector<std::string> orphans_among(esecuzione::Custodito<store::Store>& custodito, const MediaStore& media, Registro& registro,
                                       std::span<const std::string> ids) {
  auto store = custodito.lock();
  auto esito = orphan_sweep(*store, media, registro, ids, nullptr);
  if (!esito) {
    avvisa_orfani("file dei media non tolti: il magazzino non si legge", esito.error());
    return {};
  }
  // A null limiter rules out OrfaniRinviati, so the list is the one alternative possible here.
  // With a limiter passed in, std::get could throw.
  return std::get<std::vector<std::string>>(std::move(*esito));
}

void check_orphan_queue(Engine& engine) {
  // The limiter lives in the engine's attachment state, so passes started through this overload
  // share one bucket.
  auto& stato = stato_di(engine.allegati);
  check_orphan_queue(engine.store, engine.media, stato.caricamenti, stato.limitatore_orfani);
}

std::vector<std::string> drop_unreferenced_media(Engine& engine, std::vector<std::string> ids) {
  return orphans_among(engine.store, engine.media, stato_di(engine.allegati).caricamenti, ids);
}

std::vector<std::string> drop_media_if_unreferenced(Engine& engine, const std::optional<std::string>& id) {
  if (!id) return {};
  return drop_unreferenced_media(engine, {*id});
}

}  // namespace qv::client

// One of our own devices described itself: we answer with our own description when asked,
// note who received it, and bring our own device list up to date.
#include <algorithm>

#include "bracci.hpp"
#include "errore/esiti.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/porte.hpp"
#include "qv/client/storie.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/store/account/dispositivi.hpp"

namespace qv::client {

namespace {

// Adds the newly reached devices to the list stored beside our announced description. When nothing
// is stored, or the stored description differs from `sent`, it writes nothing, since that list
// belongs to another description. With A and B stored and B and C reached, A, B and C are written
// back.
std::expected<void, ClientError> note_reached(Engine& engine, const protocol::InfoDispositivo& sent,
                                              const std::vector<Uuid>& reached) {
  auto store = engine.store.lock();
  auto annunciato = store::dispositivo_annunciato_get(*store);
  if (!annunciato) return std::unexpected(client_error_from_store(annunciato.error()));
  if (!*annunciato || (*annunciato)->first != sent) return {};
  std::vector<Uuid> tutti;
  for (const auto& testo : (*annunciato)->second) {
    // A stored id that does not parse is left out, so the next write drops it.
    if (auto id = Uuid::parse(testo)) tutti.push_back(*id);
  }
  bool nuovi = false;
  for (const auto& id : reached) {
    if (std::ranges::find(tutti, id) != tutti.end()) continue;
    tutti.push_back(id);
    nuovi = true;
  }
  if (!nuovi) return {};
  if (auto ok = store::dispositivo_annunciato_put(*store, sent, tutti); !ok) {
    return std::unexpected(client_error_from_store(ok.error()));
  }
  return {};
}

}  // namespace

EsitoDelBraccio answer_own_device(Engine& engine, FollowUpAction::QuestoDispositivo a) {
  // The read sits in its own lambda so that the store lock is released before the sends below
  // suspend; `note_reached` then takes the lock again for itself.
  auto nostra = [&] {
    auto store = engine.store.lock();
    return store::questo_dispositivo_get(*store);
  }();
  if (!nostra) co_return std::unexpected(client_error_from_store(nostra.error()));
  if (a.rispondi && *nostra) {
    const protocol::MessageBody corpo{protocol::MessageBody::QuestoDispositivo{
        (*nostra)->tipo, (*nostra)->modello, engine.servizio_storie->capability_flag(engine)}};
    QV_CO_TRY(auto raggiunti, co_await engine.own_devices->send_to_own_devices(engine, corpo, a.sender_device));
    QV_CO_TRY_VOID(note_reached(engine, **nostra, raggiunti));
  }
  // Runs whether or not an answer was due, but a failed answer ends the work before it.
  QV_CO_TRY_VOID(co_await sync_own_devices(engine));
  if (a.annuncia_storie) engine.servizio_storie->start_announcement(engine.self);
  co_return Result<void>{};
}

}  // namespace qv::client

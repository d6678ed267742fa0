/*
 * Decides when the device's prekeys need renewing and carries the renewal out. prekey_upkeep is
 * the gate: it checks that a renewal is due, claims the running flag and spawns prekey_renewal,
 * which runs renew and logs its failure. renew makes a batch of one-time keys, rotates the signed
 * and last-resort keys when due, uploads everything in one request and then notes the publication.
 * Secrets reach the store before the upload, while the rotation's time is written only after it,
 * so a failed upload leaves the rotation still due.
 */
#include "chiavi/prechiavi.hpp"

#include <optional>
#include <type_traits>

#include "chiavi/registro_chiavi.hpp"
#include "chiavi/stato_dell_area.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/satura.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/prekey.hpp"
#include "qv/store/account/rinnovi.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/trasporto/api/prechiavi.hpp"
#include "qv/trasporto/prechiavi/generazione.hpp"

namespace qv::client {

namespace {

using store::PrekeyKind;

// The flag stays set for as long as the renewal that set it lives, on every path out of it.
struct RinnovoInCorso {
  Engine& engine;
  ~RinnovoInCorso() { stato_di(engine.chiavi).prekey_renewal_running = false; }
};

// What a rotation hands on to the upload and to note_publication. The secrets are not here: rotate
// leaves them in the store. The time is that of the making, so a slow upload does not shift the
// date of the next rotation.
struct Rotazione {
  protocol::SignedPreKey firmata;
  protocol::KemPreKey riserva;
  std::uint64_t quando_ms;
};

esecuzione::WorkerPool& prekey_pool() {
  // Built at the first call and shared by the whole process, so batches of different engines go
  // through the same pool.
  static esecuzione::WorkerPool pool("morvane-prechiavi", 1);
  return pool;
}

// The keys are made on the pool, away from the runtime's thread and the store's lock: a KEM key
// pair and a signature a key, milliseconds a batch. Their ids are taken first, in a commit that
// need not wait for the disk: the keys' own commit, which does, precedes any upload of them, and
// ids lost with it were never given to anyone.
boost::asio::awaitable<std::expected<trasporto::OneTimeBatch, ClientError>> one_time_batch(
    Engine& engine, const store::Identity& identity, const Uuid& device) {
  const std::uint32_t quante = engine.config.one_time_prekeys;
  // The lock is a temporary that ends with this statement. It must not last into the co_await
  // below, which can take milliseconds.
  auto primo = client_result(store::in_write_transaction_unsynced(
      *engine.store.lock(), [&](store::Store& s) { return store::prekey_ids_allocate(s, quante); }));
  if (!primo) co_return std::unexpected(std::move(primo).error());
  // The lambda captures by reference: the coroutine stays suspended until the pool is done, so its
  // locals and the caller's identity and device are still there.
  auto fatte = co_await esecuzione::run_blocking(prekey_pool(), [&] {
    return trasporto::generate_one_time_prekeys(identity.address, device, identity.keys.signing_seed, *primo, quante);
  });
  auto store = engine.store.lock();
  co_return client_result(store::in_write_transaction(
      *store, [&](store::Store& s) { return trasporto::store_one_time_prekeys(s, std::move(fatte)); }));
}

// Both ids come from the renewal counter, whose space no one-time id reaches.
store::Result<Rotazione> rotate(store::Store& s, const store::Identity& identity, const Uuid& device,
                                std::uint64_t now_ms) {
  QV_TRY(const std::uint32_t id_firmata, store::rinnovo_id_allocate(s));
  auto firmata = protocol::make_signed_prekey(system_random(), id_firmata, identity.address, device,
                                              identity.keys.signing_seed);
  // Stored before the public part leaves this function, so a message that uses the uploaded key
  // finds its secret here.
  QV_TRY_VOID(store::prekey_secret_put(s, PrekeyKind::Signed, id_firmata, firmata.secret.view()));
  QV_TRY(const std::uint32_t id_riserva, store::rinnovo_id_allocate(s));
  auto riserva = protocol::make_kem_prekey(system_random(), id_riserva, identity.address, device,
                                           identity.keys.signing_seed);
  QV_TRY_VOID(store::prekey_secret_put(s, PrekeyKind::Kem, id_riserva, riserva.secret.view()));
  QV_TRY(auto corrente, store::id_last_resort_get(s));
  // The current last-resort key is listed beside the new one because the store goes on naming the
  // old one until note_publication. If the upload fails, the old one is still the key in use.
  if (corrente) QV_TRY_VOID(store::ultime_istanze_add(s, *corrente));
  QV_TRY_VOID(store::ultime_istanze_add(s, id_riserva));
  QV_TRY_VOID(store::renewal_attempt_record(s, id_firmata, id_riserva, now_ms));
  return Rotazione{std::move(firmata.prekey), std::move(riserva.prekey), now_ms};
}

std::expected<std::optional<Rotazione>, ClientError> rotation_if_due(Engine& engine, const store::Identity& identity,
                                                                     const Uuid& device, bool da_ripubblicare) {
  // Held from the reading of the last rotation to the end of the new one, so nobody else using the
  // store can rotate in between.
  auto store = engine.store.lock();
  const std::uint64_t adesso = engine.orologio->unix_ms();
  auto ultima = client_result(store::prekey_rinnovate_get(*store));
  if (!ultima) return std::unexpected(std::move(ultima).error());
  const auto passato = age_since(adesso, *ultima);
  // With a last rotation at 1,000,000,000 ms, a call at 1,604,799,999 finds an age of 604,799,999,
  // below the limit, and returns an empty optional. One millisecond later it rotates. A missing
  // age or a bundle to republish rotates at once.
  if (passato && *passato < kRotazionePrechiaviMs && !da_ripubblicare) return std::optional<Rotazione>{};
  auto fatta = client_result(store::in_write_transaction(
      *store, [&](store::Store& s) { return rotate(s, identity, device, adesso); }));
  if (!fatta) return std::unexpected(std::move(fatta).error());
  return std::optional<Rotazione>(std::move(*fatta));
}

// Runs only once the server has taken the upload. The time, the publication, the new last-resort
// id and the removal of the mark share one transaction. Should the process stop before it, the
// rotation remains due and the next renewal makes a fresh pair.
std::expected<void, ClientError> note_publication(Engine& engine, const Rotazione& r, bool da_ripubblicare) {
  auto store = engine.store.lock();
  return client_result(store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
    ByteWriter quando;
    quando.u64_be(r.quando_ms);
    QV_TRY_VOID(store::meta_put(s, "prekey_rinnovate", quando.view()));
    QV_TRY_VOID(store::renewal_published_record(s, r.firmata.id, r.riserva.id, r.quando_ms));
    QV_TRY_VOID(store::id_last_resort_put(s, r.riserva.id));
    // Removed only if it was seen before the upload: a mark set in the meantime stays for the next
    // renewal.
    if (da_ripubblicare) QV_TRY_VOID(store::meta_delete(s, store::kCorredoDaRipubblicare));
    return {};
  }));
}

boost::asio::awaitable<std::expected<void, ClientError>> renew(Engine& engine) {
  auto identity = load_own_identity(engine);
  if (!identity) co_return std::unexpected(std::move(identity).error());
  auto device = client_result(store::device_id_get(*engine.store.lock()));
  if (!device) co_return std::unexpected(std::move(device).error());
  auto batch = co_await one_time_batch(engine, *identity, *device);
  if (!batch) co_return std::unexpected(std::move(batch).error());
  // Read once and passed to both rotation_if_due and note_publication, so the mark that forced the
  // rotation is the same one cleared after it.
  auto da_ripubblicare = client_result(store::corredo_da_ripubblicare_present(*engine.store.lock()));
  if (!da_ripubblicare) co_return std::unexpected(std::move(da_ripubblicare).error());
  auto rotazione = rotation_if_due(engine, *identity, *device, *da_ripubblicare);
  if (!rotazione) co_return std::unexpected(std::move(rotazione).error());

  auto upload = trasporto::build_key_upload(identity->keys.signing_seed, identity->address, *device,
                                            std::move(batch->one_time_prekeys), std::move(batch->kem_one_time));
  // Without a rotation the upload carries just the one-time keys and leaves these two fields as
  // build_key_upload set them.
  if (*rotazione) {
    upload.signed_prekey = (*rotazione)->firmata;
    upload.kem_last_resort = (*rotazione)->riserva;
  }
  if (auto sent = co_await trasporto::upload_prekeys(*engine.net, upload); !sent) {
    co_return std::unexpected(client_error_from_api(sent.error()));
  }
  if (*rotazione) {
    if (auto noted = note_publication(engine, **rotazione, *da_ripubblicare); !noted) co_return noted;
  }
  // Comes after the publication is noted, when the store already names the new last-resort key. A
  // failure in it is only logged and does not fail the renewal.
  prune_replaced_prekeys(engine);
  co_return std::expected<void, ClientError>{};
}

}  // namespace

bool prekey_renewal_due(store::Store& store, std::uint64_t now_ms) {
  // A failed read of the count or of the mark decides nothing and leaves the answer to the next
  // test. A failed read of the last rotation answers no, while a missing age answers yes.
  if (auto count = store::one_time_prekey_count(store); count && *count < kPrechiaviMinime) return true;
  if (auto pending = store::corredo_da_ripubblicare_present(store); pending && *pending) return true;
  auto ultima = store::prekey_rinnovate_get(store);
  if (!ultima) return false;
  const auto passato = age_since(now_ms, *ultima);
  return !passato || *passato >= kRotazionePrechiaviMs;
}

void prekey_upkeep(Engine& engine, bool force) {
  if (!force) {
    const bool due = prekey_renewal_due(*engine.store.lock(), engine.orologio->unix_ms());
    if (!due) return;
  }
  const auto runtime = *engine.runtime.lock();
  // The runtime is tested first, because without one no task would start and nothing would clear
  // the flag. The exchange sets the flag and tells its old value in one step, so of two
  // simultaneous callers just one spawns the renewal.
  if (!runtime || stato_di(engine.chiavi).prekey_renewal_running.exchange(true)) return;
  esecuzione::spawn_task(*runtime, prekey_renewal(engine));
}

boost::asio::awaitable<void> prekey_renewal(Engine& engine) {
  RinnovoInCorso in_corso{engine};
  // The failure ends here as a log line, since whoever spawned the task has moved on. A later
  // upkeep judges afresh whether a renewal is due.
  if (auto done = co_await renew(engine); !done) chiavi::avvisa("ricarica delle prekey fallita", error_text(done.error()));
}

void prune_replaced_prekeys(Engine& engine) {
  // Takes the store's lock itself. renew calls it when its own locks have all been released.
  auto store = engine.store.lock();
  if (auto pruned = store::prekeys_prune(*store, engine.orologio->unix_ms()); !pruned) {
    chiavi::avvisa("potatura delle prekey sostituite fallita", error_text(client_error_from_store(pruned.error())));
  }
}

}  // namespace qv::client

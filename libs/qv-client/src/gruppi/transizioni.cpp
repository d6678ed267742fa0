/*
 * Stores the records of group transitions and shares them between processes through timed holds. A
 * record is found by group and starting epoch, and its `dopo` text tells whether it is still the
 * same transition or another one that took its place. Work on a record begins with
 * take_transizione, which writes the hold, and goes on with updates, a release or a removal. Each
 * of these reads the record again inside a transaction before it writes, so a stale copy in memory
 * does not overwrite a different transition.
 */
#include "gruppi/transizioni.hpp"

#include "transazione.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/store/gruppi/transizioni.hpp"

namespace qv::client::gruppi {
namespace {

std::expected<void, ClientError> write(store::Store& store, const Transizione& t) {
  auto text = serialize_transizione(t);
  if (!text) return std::unexpected(text.error());
  return client_result(store::transizione_put(store, t.group_id, t.da_epoca, as_bytes(*text)));
}

}  // namespace

std::expected<std::string, ClientError> serialize_transizione(const Transizione& t) {
  auto text = protocol::serialize_transizione_json(t);
  if (!text) return std::unexpected(errore<Codice::gruppo>(text.error().text()));
  return std::move(*text);
}

std::expected<Transizione, ClientError> parse_transizione(std::string_view text) {
  auto parsed = protocol::parse_transizione_json(text);
  if (!parsed) return std::unexpected(errore<Codice::gruppo>(parsed.error().text()));
  return std::move(*parsed);
}

const std::string& holder_identity(Engine& engine) { return engine.gruppi.holder; }

// The hold has an end, so a process that stops without releasing it blocks the others only until
// that time.
protocol::Presa hold_from(Engine& engine, std::uint64_t now_ms) {
  return {holder_identity(engine), now_ms + protocol::kDurataPresaMs};
}

std::expected<std::optional<Transizione>, ClientError> load_transizione(store::Store& store, std::string_view group_id,
                                                                       std::uint64_t epoch, std::string_view dopo) {
  auto text = client_result(store::transizione_get(store, group_id, epoch));
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::nullopt;
  auto parsed = parse_transizione(**text);
  if (!parsed) return std::unexpected(parsed.error());
  // Another transition from the same epoch counts as no record, so callers treat a replaced one
  // like a removed one.
  if (parsed->dopo != dopo) return std::nullopt;
  return std::move(*parsed);
}

// Writes `t` whole over the stored record. False means that the record is gone or replaced;
// nothing is written then, so a removed transition is not brought back.
std::expected<bool, ClientError> update_transizione(Engine& engine, const Transizione& t) {
  auto store = engine.store.lock();
  return in_transaction(*store, [&](store::Store& s) -> std::expected<bool, ClientError> {
    auto stored = load_transizione(s, t.group_id, t.da_epoca, t.dopo);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return false;
    if (auto written = write(s, t); !written) return std::unexpected(written.error());
    return true;
  });
}

std::expected<std::vector<Transizione>, ClientError> load_transizioni_of_group(Engine& engine,
                                                                             std::string_view group_id) {
  auto store = engine.store.lock();
  auto epochs = client_result(store::transizioni_of_group(*store, group_id));
  if (!epochs) return std::unexpected(epochs.error());
  std::vector<Transizione> out;
  for (const auto epoch : *epochs) {
    auto text = client_result(store::transizione_get(*store, group_id, epoch));
    if (!text) return std::unexpected(text.error());
    // A record that vanished after the epochs were listed is skipped, while one that does not
    // parse fails the whole load.
    if (!*text) continue;
    auto parsed = parse_transizione(**text);
    if (!parsed) return std::unexpected(parsed.error());
    out.push_back(std::move(*parsed));
  }
  return out;
}

// Empty covers three cases: no record, a different `dopo`, or a hold of someone else that is still
// running. Without `dopo`, whichever record stands at that epoch is taken.
std::expected<std::optional<Transizione>, ClientError> take_transizione(Engine& engine, std::string_view group_id,
                                                                       std::uint64_t epoch,
                                                                       std::optional<std::string_view> dopo) {
  const std::string& me = holder_identity(engine);
  const std::uint64_t now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  return in_transaction(*store, [&](store::Store& s) -> std::expected<std::optional<Transizione>, ClientError> {
    auto text = client_result(store::transizione_get(s, group_id, epoch));
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::nullopt;
    auto record = parse_transizione(**text);
    if (!record) return std::unexpected(record.error());
    if (dopo && record->dopo != *dopo) return std::nullopt;
    // A hold that ends at 5000 refuses others at 4999 and can be taken over at 5000. This engine's
    // own hold never refuses it and is simply renewed.
    if (record->presa && record->presa->da != me && record->presa->fino_ms > now) return std::nullopt;
    record->presa = hold_from(engine, now);
    if (auto written = write(s, *record); !written) return std::unexpected(written.error());
    return std::optional<Transizione>(std::move(*record));
  });
}

// Only the hold is cleared, on the record as stored, so the other fields of `t` are not written
// back. A failure is dropped: the hold then runs out by itself.
void release_transizione(Engine& engine, const Transizione& t) {
  auto store = engine.store.lock();
  (void)in_transaction(*store, [&](store::Store& s) -> std::expected<void, ClientError> {
    auto stored = load_transizione(s, t.group_id, t.da_epoca, t.dopo);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return {};
    (*stored)->presa.reset();
    return write(s, **stored);
  });
}

std::expected<void, ClientError> remove_transizione(Engine& engine, const Transizione& t) {
  auto store = engine.store.lock();
  return in_transaction(*store, [&](store::Store& s) -> std::expected<void, ClientError> {
    auto stored = load_transizione(s, t.group_id, t.da_epoca, t.dopo);
    if (!stored) return std::unexpected(stored.error());
    // A record already gone or replaced counts as success, so a second removal does no harm and a
    // newer transition at the same epoch stays.
    if (!*stored) return {};
    return client_result(store::transizione_delete(s, t.group_id, t.da_epoca));
  });
}

}  // namespace qv::client::gruppi

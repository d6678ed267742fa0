/*
 * Keeps an on/off setting with its generation in the store, a copy of the flag in memory, and a
 * marker holding the generation still to be told to the account's other devices. Reads pass
 * through state, which repairs the stored setting when needed. What another device reports is
 * merged by generation, and announce_passa_dal_server clears the marker once the news has been
 * sent.
 */
#include "contatti/passa_dal_server.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/store/base/meta.hpp"
#include "contatti/stato_dell_area.hpp"
#include "errore/esiti.hpp"

namespace qv::client {
namespace {

// Stops at UINT64_MAX, because a sum that wrapped round would give a tiny bound and make ordinary
// generations look too far ahead.
std::uint64_t limit(std::uint64_t now_ms) {
  return now_ms > UINT64_MAX - kLimiteGenerazioneMs ? UINT64_MAX : now_ms + kLimiteGenerazioneMs;
}

store::Result<store::PassaDalServer> state(store::Store& store, std::uint64_t now_ms) {
  QV_TRY(auto setting, store::get_passa_dal_server(store));
  // An "off" is returned as it stands, whatever its generation. An "on" stamped 0 or beyond the
  // limit is stamped again with the present time, and a clock at 0 gives 1 because 0 means no
  // generation.
  if (!setting.acceso || (setting.generazione != 0 && setting.generazione <= limit(now_ms))) return setting;
  setting.generazione = now_ms == 0 ? 1 : now_ms;
  QV_TRY_VOID(store::set_passa_dal_server(store, setting));
  // The repaired generation is news for the other devices too, so it becomes the one to announce.
  QV_TRY_VOID(store::set_passa_dal_server_da_dire(store, setting.generazione));
  return setting;
}

}  // namespace

store::Result<void> Contatti::write_passa_dal_server(store::Store& store, const store::PassaDalServer& setting) {
  QV_TRY_VOID(store::set_passa_dal_server(store, setting));
  // The copy in memory follows only a write that succeeded. The repair in state can leave it
  // alone, since that changes the generation and not the flag.
  stato_->passa_dal_server = setting.acceso;
  return {};
}

void Contatti::load_passa_dal_server(store::Store& store) {
  // A setting that cannot be read counts as on: the service then carries everything.
  const auto on = store::passa_dal_server_is_on(store);
  stato_->passa_dal_server = !on || *on;
}

bool Contatti::passa_dal_server() const { return stato_->passa_dal_server; }

std::expected<store::PassaDalServer, ClientError> passa_dal_server_state(store::Store& store, std::uint64_t now_ms) {
  auto s = state(store, now_ms);
  if (!s) return from_store(s.error());
  return *s;
}

std::expected<std::optional<store::PassaDalServer>, ClientError> passa_dal_server_for_recipient(
    store::Store& store, const protocol::IdentityAddress& recipient, const protocol::IdentityAddress& own,
    std::uint64_t now_ms) {
  // The setting goes out only in what is addressed to our own account; for another recipient the
  // store is not even read.
  if (recipient != own) return std::nullopt;
  auto s = passa_dal_server_state(store, now_ms);
  if (!s) return std::unexpected(s.error());
  // Generation 0 remains only on an "off" that was never stamped, so there is nothing to report.
  if (s->generazione == 0) return std::nullopt;
  return *s;
}

std::expected<EsitoDelFratello, ClientError> merge_passa_dal_server_from_sibling(
    Contatti& contatti, store::Store& store, const protocol::IdentityAddress& sender,
    const protocol::IdentityAddress& own, std::uint64_t generation, std::optional<bool> value, bool nudge,
    std::uint64_t now_ms) {
  if (sender != own) return EsitoDelFratello::Niente;
  auto current = passa_dal_server_state(store, now_ms);
  if (!current) return std::unexpected(current.error());
  const std::uint64_t bound = limit(now_ms);
  if (value && generation <= bound) {
    // Past the bound there can only be an "off" here, since state has repaired an "on". Counting
    // it as 0 lets a report with a plausible generation replace it.
    const std::uint64_t effective = current->generazione > bound ? 0 : current->generazione;
    const bool newer = generation > effective;
    // On equal generations "on" wins, so two devices that changed in the same millisecond agree.
    // With 500 on both sides, the one that is off takes the "on" and the other ignores the "off".
    const bool tie_on = generation == effective && generation != 0 && *value && !current->acceso;
    if (newer || tie_on) {
      if (auto set = contatti.write_passa_dal_server(store, {generation, *value}); !set) return from_store(set.error());
      auto pending = store::get_passa_dal_server_da_dire(store);
      if (!pending) return from_store(pending.error());
      // Our own older change has been overtaken and need not be announced. A marker equal to the
      // accepted generation stays.
      if (*pending && **pending < generation) {
        if (auto cleared = store::set_passa_dal_server_da_dire(store, std::nullopt); !cleared) {
          return from_store(cleared.error());
        }
      }
      return EsitoDelFratello::Presa;
    }
  }
  // A device that sent no value, or an older generation, lacks what we have. Only a nudge is
  // answered with this result, and only when our setting has a generation.
  const bool behind = !value || generation < current->generazione;
  if (nudge && current->generazione != 0 && behind) return EsitoDelFratello::FratelloIndietro;
  return EsitoDelFratello::Niente;
}

boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> announce_passa_dal_server(Engine& engine) {
  const std::uint64_t now = engine.orologio->unix_ms();
  std::optional<std::uint64_t> pending;
  {
    auto store = engine.store.lock();
    // The repair may write both the setting and the marker, so it shares one transaction with the
    // read of the marker.
    auto read = store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<std::optional<std::uint64_t>> {
      QV_TRY(auto repaired, state(s, now));
      (void)repaired;
      return store::get_passa_dal_server_da_dire(s);
    });
    if (!read) co_return from_store(read.error());
    pending = *read;
  }
  if (!pending) co_return 0;
  // Sent to our own address, the body carries the setting with it.
  const protocol::MessageBody nudge{protocol::MessageBody::Typing{false}};
  // The store is not locked during the send. If the send fails the marker stays, and a later call
  // announces again.
  QV_CO_TRY(auto told, co_await engine.own_devices->send_to_own_devices(engine, nudge, std::nullopt));
  {
    auto store = engine.store.lock();
    auto done = store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
      QV_TRY(auto still, store::get_passa_dal_server_da_dire(s));
      // The setting may have changed during the send. The marker then holds another generation,
      // and it is left for the next announcement.
      if (still == pending) QV_TRY_VOID(store::set_passa_dal_server_da_dire(s, std::nullopt));
      return {};
    });
    if (!done) co_return from_store(done.error());
  }
  co_return told.size();
}

}  // namespace qv::client

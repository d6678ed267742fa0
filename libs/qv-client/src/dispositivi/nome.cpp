#include "dispositivi/nome.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dispositivi/comune.hpp"
#include "dispositivi/stato_dell_area.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/base/meta.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

// Shows nothing on the receiving device; what it brings is the profile every delivery carries.
protocol::MessageBody carrier() { return protocol::MessageBody{protocol::MessageBody::Typing{false}}; }

// The version still due to contacts; none when nothing is due or the mark is not 8 bytes.
std::optional<std::uint64_t> pending_version(Engine& engine) {
  auto mark = store_entry(engine, [](store::Store& s) { return store::meta_get(s, kNomeDaAnnunciare); });
  if (!mark) {
    dispositivi::log_warning("annuncio del nome illeggibile", client_error_from_store(mark.error()));
    return std::nullopt;
  }
  if (!*mark || (*mark)->size() != 8) return std::nullopt;
  ByteReader r(**mark);
  return r.u64_be();
}

boost::asio::awaitable<void> tell_contacts(Engine& engine) {
  const auto due = pending_version(engine);
  if (!due) co_return;
  auto profile = store_entry(engine, [](store::Store& s) { return store::load_profilo(s); });
  if (!profile) co_return dispositivi::log_warning("nome nuovo non annunciato", client_error_from_store(profile.error()));
  std::uint64_t people = 0;
  if (profile->versione != 0) {
    auto told = co_await engine.profilo_ai_contatti->announce_name_to_contacts(engine);
    if (!told) co_return dispositivi::log_warning("nome nuovo non annunciato", told.error());
    people = *told;
  }
  dispositivi::annota("nome nuovo annunciato", {{"persone", std::to_string(people)}});
  // A newer name written meanwhile keeps its own mark for the next run.
  auto taken = store_entry(engine, [&](store::Store& s) { return store::take_name_to_announce(s, *due); });
  if (!taken) dispositivi::log_warning("annuncio del nome non segnato", client_error_from_store(taken.error()));
}

struct VersoIFratelli {
  std::uint64_t versione = 0;
  std::vector<std::string> gia_detti;
  Uuid questo{};
};

std::expected<VersoIFratelli, ClientError> siblings_state(store::Store& store) {
  auto profile = store::load_profilo(store);
  if (!profile) return from_store(profile.error());
  auto told = store::load_nome_detto_ai_fratelli(store);
  if (!told) return from_store(told.error());
  auto device = store::device_id_get(store);
  if (!device) return from_store(device.error());
  VersoIFratelli out{profile->versione, {}, *device};
  if (*told && (*told)->first == out.versione) out.gia_detti = std::move((*told)->second);
  return out;
}

boost::asio::awaitable<std::expected<void, ClientError>> tell_siblings(Engine& engine) {
  QV_CO_TRY(auto state, store_entry(engine, siblings_state));
  if (state.versione == 0) co_return Result<void>();
  QV_CO_TRY(auto identity, load_own_identity(engine));
  QV_CO_TRY(auto list, co_await refresh_device_list(engine, identity.username, identity));
  std::vector<Uuid> reached;
  for (const auto& e : list.devices) {
    if (!e.active() || e.id == state.questo || std::ranges::find(state.gia_detti, e.id.text()) != state.gia_detti.end()) {
      continue;
    }
    const auto body = carrier();
    auto sent = co_await engine.own_devices->send_to_own_devices(engine, body, e.id);
    // Nothing of this run is recorded: the next one sends to all of them again.
    if (!sent) co_return std::unexpected(sent.error());
    reached.insert(reached.end(), sent->begin(), sent->end());
  }
  if (reached.empty()) co_return Result<void>();
  auto noted = store_entry(engine, [&](store::Store& s) { return store::note_name_told_to_siblings(s, state.versione, reached); });
  if (!noted) co_return from_store(noted.error());
  dispositivi::annota("nome detto ai fratelli", {{"fratelli", std::to_string(reached.size())}});
  co_return Result<void>();
}

}  // namespace

boost::asio::awaitable<void> announce_display_name(Engine& engine) {
  // What is due is read once the turn is had: a name written during an earlier run is
  // announced by the next.
  const auto turno = co_await stato_di(engine.dispositivi).annuncio_del_nome.prendi();
  co_await tell_contacts(engine);
  if (auto told = co_await tell_siblings(engine); !told) dispositivi::log_warning("nome non detto ai fratelli", told.error());
}

void name_announcement_task(Engine& engine) {
  const auto runtime = *engine.runtime.lock();
  if (runtime) esecuzione::spawn_task(*runtime, announce_display_name(engine));
}

}  // namespace qv::client

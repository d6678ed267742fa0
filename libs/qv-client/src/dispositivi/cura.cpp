/*
 * Runs the upkeep of the account's own devices one step after another: the device list, the sync
 * with the other devices, the display name and the relay setting. own_devices_upkeep returns
 * nothing to its caller; a failed list check, sync or relay announcement is logged and does not
 * hold back the steps after it.
 */
#include "qv/client/dispositivi.hpp"

#include "dispositivi/comune.hpp"
#include "errore/esiti.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "dispositivi/chiave_account.hpp"
#include "dispositivi/fratelli.hpp"
#include "dispositivi/ingressi.hpp"
#include "dispositivi/nome.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::client {

namespace {

constexpr Annotatore kAnnotaPassaDalServer{"qv_client::passa_dal_server"};

// Only the device that signs for the account takes entries out of the list.
boost::asio::awaitable<std::expected<void, ClientError>> list_upkeep(Engine& engine) {
  QV_CO_TRY(auto identity, load_own_identity(engine));
  QV_CO_TRY(auto holds, holds_account_key(engine, identity));
  // Lacking the account key is a normal outcome: the list is not fetched and no warning appears.
  if (!holds) co_return Result<void>();
  QV_CO_TRY(auto list, co_await refresh_device_list(engine, identity.username, identity));
  QV_CO_TRY_VOID(co_await check_link_states(engine, std::move(list)));
  co_return Result<void>();
}

boost::asio::awaitable<void> announce_relay_setting(Engine& engine) {
  auto told = co_await announce_passa_dal_server(engine);
  // Failure is logged at Info here, not as a warning, and a run that told no sibling leaves no log
  // entry.
  if (!told) {
    kAnnotaPassaDalServer.con_errore(esecuzione::Livello::Info, "«Passa dal server» non detta ai fratelli", told.error());
  } else if (*told > 0) {
    kAnnotaPassaDalServer(esecuzione::Livello::Info, "«Passa dal server» detta ai fratelli", {{"fratelli", std::to_string(*told)}});
  }
}

}  // namespace

boost::asio::awaitable<void> own_devices_upkeep(Engine& engine) {
  if (auto kept = co_await list_upkeep(engine); !kept) {
    dispositivi::log_warning("voci spente non tolte dall'elenco", kept.error());
  }
  if (auto synced = co_await sync_own_devices(engine); !synced) {
    dispositivi::log_warning("modello non detto ai fratelli", synced.error());
  }
  co_await announce_display_name(engine);
  co_await announce_relay_setting(engine);
}

}  // namespace qv::client

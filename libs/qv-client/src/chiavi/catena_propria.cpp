/*
 * Follows our own account's chain to learn whether the key held here has been replaced, and if so
 * stores the new one. The history is read from the log, checked against our stored head and
 * searched for the held key; a key is returned only when a rotation was found and written. The
 * device list check falls back on this when the list does not verify with the held key.
 */
#include "chiavi/catena_propria.hpp"

#include "chiavi/registro_chiavi.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {
namespace {

constexpr std::string_view kCatenaNonAutorizza = "la catena del nostro account non autorizza la chiave che firma l'elenco";

// The caller must already hold the store lock.
void scrivi_testa(store::Store& store, const CatenaVerificata& chain) {
  if (const auto head = chain_head(chain)) {
    // A head that is not written is written again by the next check.
    (void)store::catena_account_record_put(store, store::kCatenaPropria, *head, std::nullopt);
  }
}

}  // namespace

boost::asio::awaitable<std::optional<Key32>> own_account_key_from_chain(Engine& engine,
                                                                        protocol::IdentityAddress own_address,
                                                                        Key32 held_key) {
  auto storia = co_await log_history_for_account(engine, own_address);
  if (!storia) {
    chiavi::avvisa("catena del nostro account non letta", error_text(storia.error()));
    co_return std::nullopt;
  }
  const auto testa = [&]() -> std::optional<TestaCatena> {
    auto store = engine.store.lock();
    auto letta = store::catena_account_record_get(*store, store::kCatenaPropria);
    if (!letta || !*letta) return std::nullopt;
    return TestaCatena{(*letta)->numero, (*letta)->hash};
  }();
  co_return apply_own_chain(engine, own_address, held_key, testa, *storia);
}

std::optional<Key32> apply_own_chain(Engine& engine, const protocol::IdentityAddress& own_address,
                                     const Key32& held_key, const std::optional<TestaCatena>& stored_head,
                                     const StoriaAccount& history) {
  auto chain = check_served_chain(own_address, stored_head, history, chain_now_ms(engine));
  if (!chain) {
    chiavi::avvisa(std::string(kCatenaNonAutorizza), chain.error());
    return std::nullopt;
  }
  // No device list is passed, so a key of ours that is found only there is refused: the held key
  // has to be on the chain itself.
  auto posizione = locate_known_key(own_address, held_key, nullptr, *chain);
  if (!posizione) {
    chiavi::avvisa(std::string(kCatenaNonAutorizza), posizione.error());
    return std::nullopt;
  }
  if (*posizione == PosizioneDellaChiave::Current) {
    // This call locks the store by itself, so it has to come before the lock taken below.
    store_own_chain_acts(engine, history.atti);
    auto store = engine.store.lock();
    scrivi_testa(*store, *chain);
    return std::nullopt;
  }
  if (*posizione != PosizioneDellaChiave::Earlier) return std::nullopt;
  auto scritta = [&] {
    auto store = engine.store.lock();
    return store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
      // Key and head are written together, so a failure leaves both as they were. The function
      // then returns nothing, and the new key is not used before it is stored.
      QV_TRY_VOID(store::chiave_account_put(s, chain->current_key, chain->last_identity));
      if (const auto head = chain_head(*chain)) {
        QV_TRY_VOID(store::catena_account_record_put(s, store::kCatenaPropria, *head, std::nullopt));
      }
      return {};
    });
  }();
  if (!scritta) {
    chiavi::avvisa("chiave dell'account ruotata ma non scritta", scritta.error().text());
    return std::nullopt;
  }
  store_own_chain_acts(engine, history.atti);
  chiavi::annota(esecuzione::Livello::Info, "chiave del nostro account ruotata con un atto valido");
  forget_device_list_cache(engine);
  return chain->current_key;
}

void store_own_chain_acts(Engine& engine, const std::vector<protocol::AttoCatena>& acts) {
  // An empty history leaves the acts stored earlier untouched.
  if (acts.empty()) return;
  auto store = engine.store.lock();
  if (auto ok = store::catena_propria_atti_put(*store, acts); !ok) {
    chiavi::avvisa("catena del nostro account non ricordata", ok.error().text());
  }
}

boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> check_own_device_list_key(
    Engine& engine, protocol::IdentityAddress own_address, Key32 held_key, protocol::SignedDeviceList list) {
  Key32 chiave = held_key;
  // The log is asked only when the held key does not verify the list. Finding no newer key is not
  // an error here: check_device_list then runs with the held key and gives the final answer.
  if (!protocol::verify_device_list(list, held_key)) {
    if (auto nuova = co_await own_account_key_from_chain(engine, own_address, held_key)) chiave = *nuova;
  }
  co_return check_device_list(engine, own_address, chiave, list);
}

}  // namespace qv::client

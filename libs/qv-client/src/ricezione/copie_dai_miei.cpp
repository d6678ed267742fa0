#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "ricezione/mittente.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "sessioni.hpp"

namespace qv::client {

namespace {

constexpr std::string_view kAvviso =
    "e arrivata una copia di sincronizzazione che dice di venire da un tuo dispositivo, e l'elenco firmato "
    "dell'account non lo conferma: non e stata scritta. Se hai appena messo in servizio un dispositivo nuovo, rifallo "
    "da questo.";

struct LettoDaiMiei {
  std::optional<protocol::IdentityPublic> identity;
  std::optional<Key32> account_key;
  std::optional<protocol::SignedDeviceList> last_seen;
};

std::expected<LettoDaiMiei, ClientError> read_what_proves(Engine& engine, const protocol::IdentityAddress& own,
                                                   const Uuid& device,
                                                   const std::optional<protocol::IdentityPublic>& new_session_identity) {
  auto store = engine.store.lock();
  LettoDaiMiei out;
  if (new_session_identity) {
    out.identity = *new_session_identity;
  } else {
    auto session = ricezione::read_session(*store, own, device);
    if (!session) return std::unexpected(std::move(session).error());
    if (*session && **session) out.identity = (***session).peer_identity;
  }
  auto key = store::meta_get(*store, "chiave_account");
  if (key && *key) {
    if (auto k = crypto::verifying_key_from_bytes(ByteView(**key)); k) out.account_key = *k;
  }
  if (auto list = stored_device_list(*store, own); list) out.last_seen = std::move(*list);
  return out;
}

}  // namespace

boost::asio::awaitable<std::expected<void, ClientError>> check_sync_copy(
    Engine& engine, store::Identity own, Uuid sender_device, std::optional<protocol::IdentityPublic> new_session_identity) {
  auto letto = read_what_proves(engine, own.address, sender_device, new_session_identity);
  if (!letto) co_return std::unexpected(std::move(letto).error());
  bool accepted = false;
  if (letto->identity && letto->account_key) {
    const auto& key = *letto->account_key;
    auto served = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", own.username, false);
    if (served) {
      auto checked = check_device_list(engine, own.address, key, *served);
      accepted = checked && protocol::verify_device_list(*checked, key) && checked->address == own.address &&
                 lists_device_with(*checked, sender_device, *letto->identity);
      if (accepted) {
        std::optional<Uuid> this_device;
        {
          auto store = engine.store.lock();
          if (auto id = store::device_id_get(*store); id) this_device = *id;
        }
        if (this_device) {
          (void)store_device_list(engine, own.address, *this_device, *checked);
        } else {
          auto store = engine.store.lock();
          (void)store::put_device_list(*store, own.address, as_bytes(protocol::json::to_json(*checked)));
        }
      }
    } else if (letto->last_seen) {
      const auto& list = *letto->last_seen;
      accepted = protocol::verify_device_list(list, key) && list.address == own.address &&
                 lists_device_with(list, sender_device, *letto->identity);
    }
  }
  if (accepted) co_return std::expected<void, ClientError>{};
  if (new_session_identity) {
    auto store = engine.store.lock();
    if (auto gone = store::session_delete(*store, own.address, sender_device); !gone) {
      co_return std::unexpected(client_error_from_store(gone.error()));
    }
  }
  push_event(engine, eventi::KtFailure{std::string(kAvviso)});
  co_return std::unexpected(errore<Codice::elenco_dispositivi>("una copia di sincronizzazione da un dispositivo che non e nostro"));
}

}  // namespace qv::client

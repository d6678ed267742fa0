// Another of our devices wrote to someone by username: that person becomes a contact here
// too, once the log shows the name really belongs to that address. Nothing here fails; a
// problem leaves the address book as it was.
#include <fmt/format.h>

#include "bracci.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "ricezione/mittente.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "qv/trasporto/trasparenza/registro.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

void register_contact(Engine& engine, const FollowUpAction::ContattoDaSync& a, const std::string& username,
                      const protocol::SignedDeviceList& list) {
  const protocol::DeviceEntry* primo = nullptr;
  for (const auto& e : list.devices) {
    if (e.active()) {
      primo = &e;
      break;
    }
  }
  if (!primo) return;
  protocol::Contact contact{};
  contact.address = a.address;
  contact.username = username;
  contact.identity = primo->identity;
  contact.richiesta = !a.accettato;
  auto store = engine.store.lock();
  (void)store::save_contact(*store, contact, static_cast<std::int64_t>(engine.orologio->unix_ms()));
}

// A placeholder name says nothing the log could check: the address's own key decides.
boost::asio::awaitable<void> register_by_address(Engine& engine, const FollowUpAction::ContattoDaSync& a,
                                                 const std::string& username) {
  const KeyVerdict verdetto = co_await check_account_key_in_log(engine, a.address);
  const bool con_prove = [&] {
    auto store = engine.store.lock();
    auto flag = store::kt_storie_con_prove_get(*store);
    return !flag || *flag;
  }();
  auto elenco = co_await trasporto::fetch_device_list_of(*engine.net, a.address.aci.text());
  if (!elenco || elenco->address != a.address) co_return;
  switch (verdetto.tipo) {
    case KeyVerdict::Tipo::Provata:
      if (!protocol::verify_device_list(*elenco, verdetto.key)) co_return;
      break;
    case KeyVerdict::Tipo::NessunVerdetto:
      if (con_prove) co_return;
      break;
    case KeyVerdict::Tipo::Rifiutata:
      co_return;
  }
  register_contact(engine, a, username, *elenco);
}

boost::asio::awaitable<void> register_by_name(Engine& engine, const FollowUpAction::ContattoDaSync& a,
                                              const std::string& username) {
  auto servita = co_await trasporto::fetch_kt_history_as_user(*engine.net, username);
  StoriaServita storia = servita ? StoriaServita(std::move(*servita))
                                 : StoriaServita(std::unexpected(client_error_from_api(servita.error())));
  auto voci = co_await verify_peer_kt_history(engine, std::move(storia), protocol::kt_username_label(username));
  if (!voci || voci->empty()) co_return;
  const Key32 chiave = voci->back().second.identity;
  auto elenco = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", username, true);
  if (!elenco) co_return;
  if (!protocol::verify_device_list(*elenco, chiave) || elenco->address != a.address) {
    push_event(engine, eventi::KtFailure{fmt::format(
        "un tuo dispositivo dice di aver scritto a «{}», ma quel nome nel log non corrisponde a quell'indirizzo", a.nome)});
    co_return;
  }
  register_contact(engine, a, username, *elenco);
}

}  // namespace

EsitoDelBraccio contact_from_sibling(Engine& engine, FollowUpAction::ContattoDaSync a) {
  if (a.nome.empty()) co_return Result<void>{};
  std::optional<protocol::Contact> noto;
  {
    auto store = engine.store.lock();
    if (auto contatti = store::list_contacts(*store)) {
      for (auto& c : *contatti) {
        if (c.address == a.address) {
          noto = std::move(c);
          break;
        }
      }
    }
  }
  if (noto) {
    if (noto->richiesta && a.accettato) (void)accept_conversation(engine, a.address);
    co_return Result<void>{};
  }
  auto username = protocol::normalize_username(a.nome);
  if (!username) co_return Result<void>{};
  if (protocol::looks_like_placeholder(*username)) {
    co_await register_by_address(engine, a, *username);
  } else {
    co_await register_by_name(engine, a, *username);
  }
  co_return Result<void>{};
}

}  // namespace qv::client

/*
 * Decides whether the account can move to solo_con_permesso, answering with the first obstacle
 * found: own devices that lag behind, then contacts without a personal permission or a migration
 * wait still running. The device list is fetched through engine.account_devices, for which
 * ElencoVerificato is the implementation offered here. All the rest is read from the local store.
 */
#include "qv/client/facciata/prontezza.hpp"

#include <algorithm>
#include <limits>

#include "qv/client/chiavi.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

class ElencoVerificato final : public ElencoDeiMieiDispositivi {
 public:
  boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> fetch_account_devices(
      Engine& engine) override {
    auto identity = load_own_identity(engine);
    if (!identity) co_return std::unexpected(std::move(identity).error());
    // Copied out first, because identity is moved in the same call below and the order in which
    // arguments are evaluated is not fixed.
    std::string username = identity->username;
    co_return co_await refresh_device_list(engine, std::move(username), std::move(*identity));
  }
};

// Saturates instead of wrapping: 5,000,000,000 becomes 4,294,967,295 and not 705,032,704.
std::uint32_t capped(std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::shared_ptr<ElencoDeiMieiDispositivi> verified_account_devices() { return std::make_shared<ElencoVerificato>(); }

std::expected<ProntezzaSoloConPermesso, ClientError> solo_con_permesso_readiness(Client& client, std::uint64_t now_ms) {
  Engine& engine = engine_of(client);
  protocol::IdentityAddress own;
  {
    // This lock lives only in the inner block, so the store is free while the device list is
    // fetched below.
    auto store = engine.store.lock();
    auto identity = store::identity_load(*store);
    if (!identity) {
      // A missing identity means that the account is not registered, so it gets its own code
      // instead of a general store error.
      if (identity.error().kind == store::StoreError::Kind::NoIdentity) return std::unexpected(errore<Codice::non_registrato>());
      return std::unexpected(client_error_from_store(identity.error()));
    }
    own = identity->address;
  }
  auto elenco = esecuzione::block_on(client.runtime(), engine.account_devices->fetch_account_devices(engine));
  if (!elenco) return std::unexpected(elenco.error());

  // Taken again and held to the end, so that state, device id and contacts are read with no change
  // in between.
  auto store = engine.store.lock();
  auto stato = load_primo_contatto(*store);
  if (!stato) return std::unexpected(stato.error());
  auto device = store::device_id_get(*store);
  if (!device) return std::unexpected(client_error_from_store(device.error()));

  const auto pronto = [&](const Uuid& id) {
    return std::ranges::find(stato->dispositivi_pronti, to_hex(id.bytes)) != stato->dispositivi_pronti.end();
  };
  std::uint64_t indietro = 0;
  for (const auto& e : elenco->devices) {
    // This device never counts as lagging, nor do inactive ones or those of another specie. With
    // three active devices of specie 0, one being this one and one listed as ready, indietro is 1.
    if (e.active() && e.specie == 0 && e.id != *device && !pronto(e.id)) ++indietro;
  }
  if (indietro > 0) return prontezza::DispositiviIndietro{capped(indietro)};

  auto contatti = store::list_contacts(*store);
  if (!contatti) return std::unexpected(client_error_from_store(contatti.error()));
  const std::string own_text = protocol::address_to_text(own);
  std::uint64_t senza = 0;
  for (const auto& c : *contatti) {
    const std::string text = protocol::address_to_text(c.address);
    // Blocked contacts, open requests and the account's own entry need no permission and must not
    // hold up the answer.
    if (c.blocked || c.richiesta || text == own_text) continue;
    if (!live_personal_permission(*stato, text)) ++senza;
  }
  std::optional<std::uint64_t> fino_a;
  if (stato->ultimo_invio_di_migrazione_ms) fino_a = *stato->ultimo_invio_di_migrazione_ms + kAttesaDellaMigrazioneMs;
  // Either obstacle is enough. With senza at 0, the wait ends exactly when now_ms reaches fino_a;
  // with senza above 0 the migration is still running even if fino_a is empty or past.
  if (senza > 0 || (fino_a && now_ms < *fino_a)) return prontezza::MigrazioneInCorso{fino_a, capped(senza)};
  return prontezza::Pronto{};
}

}  // namespace qv::client

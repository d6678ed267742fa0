#include "contatti/avvicina_pendenti.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <variant>

#include "qv/client/chiavi.hpp"
#include "contatti/recisi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/comune.hpp"
#include "annotatore.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "qv/trasporto/api/inviti.hpp"

namespace qv::client {
namespace {

using protocol::Pendente;
namespace pendente = protocol::pendente;

constexpr Annotatore kAnnotaAvvicina{"qv_client::avvicina::pendenti"};
constexpr std::string_view kFirmatarioEstraneo =
    "chi ha firmato la sessione non e' un dispositivo dell'account dell'invito";

// The engines whose task runs now; the engine itself has no place for the flag. Kept by owner,
// so a later engine at the same address is never taken for one whose task still sleeps.
struct InCorso {
  std::mutex mutex;
  std::set<std::weak_ptr<Engine>, std::owner_less<>> motori;
};

InCorso& in_corso() {
  static InCorso stato;
  return stato;
}

bool start_running(const std::weak_ptr<Engine>& engine) {
  std::lock_guard lock(in_corso().mutex);
  return in_corso().motori.insert(engine).second;
}

void stop_running(const std::weak_ptr<Engine>& engine) {
  std::lock_guard lock(in_corso().mutex);
  in_corso().motori.erase(engine);
}

enum class Fine : std::uint8_t { Fatta, Resta };

std::expected<std::vector<Pendente>, ClientError> load_locked(Engine& engine) {
  auto store = engine.store.lock();
  return load_pendenti(*store);
}

// The invite's name as the interface may show it.
std::optional<std::string> shown_name(const std::string& display_name) {
  auto pulito = regole::clean_visible_text(display_name);
  if (!pulito || protocol::is_reserved_username(*pulito)) return std::nullopt;
  return pulito;
}

boost::asio::awaitable<std::expected<void, ClientError>> accept_approach_invite(Engine& engine,
                                                                               const pendente::DaAccettare& voce,
                                                                               std::uint64_t now_ms) {
  auto invite = protocol::parse_invite(voce.link);
  if (!invite) co_return std::unexpected(client_error_from_protocol(invite.error()));
  if (invite->identity != voce.firmatario) {
    auto elenco = co_await trasporto::check_invite_key(*engine.net, invite->address, invite->identity, std::nullopt);
    if (!elenco) co_return std::unexpected(client_error_from_api(elenco.error()));
    if (!protocol::device_list_has_device(*elenco, voce.firmatario)) {
      co_return std::unexpected(errore<Codice::elenco_dispositivi>(std::string(kFirmatarioEstraneo)));
    }
  }
  {
    auto store = engine.store.lock();
    auto reciso = store::reciso_exists(*store, protocol::address_to_text(invite->address));
    if (!reciso) co_return std::unexpected(client_error_from_store(reciso.error()));
    if (*reciso) co_return std::unexpected(errore<Codice::contatto_reciso>(display_name_for_address(*store, invite->address)));
  }
  // The signer was checked above; the mark of a contact met in person is not this task's to set.
  auto accepted = co_await lookup_account(now_ms, engine, std::move(*invite), std::nullopt, 0);
  if (!accepted) co_return std::unexpected(std::move(accepted).error());
  co_return std::expected<void, ClientError>{};
}

boost::asio::awaitable<Fine> work(Engine& engine, const pendente::DaAccettare& voce, std::uint64_t now_ms) {
  std::optional<std::string> indirizzo;
  std::optional<std::string> nome;
  if (auto invite = protocol::parse_invite(voce.link)) {
    indirizzo = protocol::address_to_text(invite->address);
    nome = shown_name(invite->display_name);
  }
  const auto given_up = [&] {
    if (indirizzo) push_event(engine, eventi::AvvicinaEsito{*indirizzo, nome, false});
    return Fine::Fatta;
  };
  if (now_ms > voce.scade_ms) co_return given_up();
  auto accepted = co_await accept_approach_invite(engine, voce, now_ms);
  if (accepted) {
    push_event(engine, eventi::AvvicinaEsito{*indirizzo, nome, true});
    co_return Fine::Fatta;
  }
  if (is_unreachable(accepted.error())) co_return Fine::Resta;
  kAnnotaAvvicina("avvicina: l'invito dell'altro non si accetta piu'", {{"errore", error_text(accepted.error())}});
  co_return given_up();
}

boost::asio::awaitable<std::expected<protocol::StatoInvitoResponse, ClientError>> our_invite_state(
    Engine& engine, const std::string& digest) {
  QV_CO_TRY(auto identity, load_own_identity(engine));
  auto stato =
      co_await trasporto::invite_access_status(*engine.net, digest, identity.address, identity.keys.signing_seed);
  if (!stato) co_return std::unexpected(client_error_from_api(stato.error()));
  co_return std::move(*stato);
}

boost::asio::awaitable<Fine> work(Engine& engine, const pendente::AttesaDellAltro& voce, std::uint64_t now_ms) {
  auto stato = co_await our_invite_state(engine, voce.digest);
  if (stato && stato->usi > 0) {
    push_event(engine, eventi::AvvicinaEsito{protocol::address_to_text(voce.indirizzo), voce.nome, true});
    co_return Fine::Fatta;
  }
  const bool still_waiting = now_ms <= voce.scade_ms && (!stato || stato->esiste);
  if (still_waiting) co_return Fine::Resta;
  // The entry goes even when the mark cannot be cleared: it would only lapse again at every pass.
  if (auto lapsed = approach_lapsed(engine, voce.indirizzo, voce.nome); !lapsed) {
    kAnnotaAvvicina("avvicina: il segno di verifica non si toglie", {{"errore", error_text(lapsed.error())}});
  }
  co_return Fine::Fatta;
}

}  // namespace

std::expected<std::vector<Pendente>, ClientError> load_pendenti(store::Store& store) {
  auto stored = store::meta_get(store, kMetaAvvicinaPendenti);
  if (!stored) return std::unexpected(client_error_from_store(stored.error()));
  if (!*stored) return std::vector<Pendente>{};
  auto pendenti = protocol::json::from_json<std::vector<Pendente>>(as_text(**stored));
  if (!pendenti) return std::vector<Pendente>{};
  return std::move(*pendenti);
}

std::expected<void, ClientError> save_pendenti(store::Store& store, const std::vector<Pendente>& pendenti) {
  const auto written = pendenti.empty()
                           ? store::meta_delete(store, kMetaAvvicinaPendenti)
                           : store::meta_put(store, kMetaAvvicinaPendenti, as_bytes(protocol::json::to_json(pendenti)));
  if (!written) return std::unexpected(client_error_from_store(written.error()));
  return {};
}

std::expected<void, ClientError> approach_lapsed(Engine& engine, const protocol::IdentityAddress& address,
                                                 const std::optional<std::string>& nome) {
  {
    auto store = engine.store.lock();
    if (auto cleared = store::set_contact_verified(*store, address, false); !cleared) {
      return std::unexpected(client_error_from_store(cleared.error()));
    }
  }
  push_event(engine, eventi::AvvicinaEsito{protocol::address_to_text(address), nome, false});
  return {};
}

boost::asio::awaitable<bool> pending_approaches_pass(Engine& engine, std::uint64_t now_ms) {
  auto pendenti = load_locked(engine);
  if (!pendenti) {
    kAnnotaAvvicina("avvicina: le cose a meta' non si leggono: " + error_text(pendenti.error()));
    co_return false;
  }
  if (pendenti->empty()) co_return false;
  std::vector<Pendente> fatte;
  for (const Pendente& voce : *pendenti) {
    const Fine fine = co_await std::visit([&](const auto& v) { return work(engine, v, now_ms); }, voce.value);
    if (fine == Fine::Fatta) fatte.push_back(voce);
  }
  auto fresca = load_locked(engine);
  if (!fresca) co_return true;
  std::erase_if(*fresca, [&](const Pendente& p) { return std::ranges::find(fatte, p) != fatte.end(); });
  {
    auto store = engine.store.lock();
    if (auto saved = save_pendenti(*store, *fresca); !saved) {
      kAnnotaAvvicina("avvicina: le cose a meta' non si scrivono: " + error_text(saved.error()));
    }
  }
  co_return !fresca->empty();
}

boost::asio::awaitable<void> pending_approaches_task(std::weak_ptr<Engine> engine) {
  if (engine.expired() || !start_running(engine)) co_return;
  struct Fermo {
    const std::weak_ptr<Engine>& engine;
    ~Fermo() { stop_running(engine); }
  } fermo{engine};
  while (true) {
    std::shared_ptr<esecuzione::Orologio> orologio;
    {
      const auto motore = engine.lock();
      if (!motore) co_return;
      if (!co_await pending_approaches_pass(*motore, motore->orologio->unix_ms())) co_return;
      orologio = motore->orologio;
    }
    co_await orologio->fino_a(orologio->adesso() + kPausaTraIPassaggi);
  }
}

}  // namespace qv::client

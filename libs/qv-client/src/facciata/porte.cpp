/*
 * Manages the doors and permissions of first contact, kept both at the service and in the local
 * StatoPrimoContatto. Work at the service runs with no store lock held here, and the state is then
 * changed through change_primo_contatto or reloaded under the lock. When withdrawing a link's door
 * or publishing a setting, the service goes first, so a failure there leaves the local state as it
 * was. The group door goes the other way: it is first recorded as owed, then withdrawn.
 */
#include "qv/client/facciata/porte.hpp"

#include <algorithm>

#include "facciata/comune.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/trasporto/api/primo_contatto.hpp"
#include "errore/esiti.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace asio = boost::asio;
using protocol::primo_contatto::RichiestaDellaPorta;
using protocol::primo_contatto::SpecieDato;
using protocol::primo_contatto::StatoPrimoContatto;

namespace {

// Moves the value out and turns an API error into a client error. The plain overload below handles
// void, which has no value to move.
template <class T>
std::expected<T, ClientError> from_api(std::expected<T, trasporto::ErroreApi> r) {
  if (!r) return std::unexpected(client_error_from_api(r.error()));
  return std::move(*r);
}

std::expected<void, ClientError> from_api(std::expected<void, trasporto::ErroreApi> r) {
  if (!r) return std::unexpected(client_error_from_api(r.error()));
  return {};
}

// Builds the refusal shared by the two setters when they are asked to switch something on; both
// can only switch off.
ClientError fase_2_non_attiva(Engine& engine) {
  (void)load_primo_contatto_locked(engine);
  return errore<Codice::policy>(std::string(kFase2NonAttiva));
}

// The final false leaves con_le_richieste off, the flag that ritira_porta lets its caller choose.
std::expected<void, ClientError> withdraw_group_door(Client& client, const std::string& digest) {
  auto chi = door_signer(engine_of(client));
  if (!chi) return std::unexpected(chi.error());
  auto ritirate = esecuzione::block_on(
      client.runtime(), trasporto::withdraw_doors(*engine_of(client).net, std::move(*chi), {digest}, false));
  if (!ritirate) return std::unexpected(client_error_from_api(ritirate.error()));
  return {};
}

}  // namespace


std::expected<PorteRitirate, ClientError> ritira_porta(Client& client, std::string_view digest, bool con_le_richieste) {
  Engine& engine = engine_of(client);
  auto stato = load_primo_contatto_locked(engine);
  // An unreadable state and a digest that matches no stored door give the same policy error. A
  // door already marked ritirata still passes, so the withdrawal can be repeated after a failure
  // further down.
  if (!stato || std::ranges::none_of(stato->porte, [&](const auto& p) { return p.chiave.digest == digest; })) {
    return std::unexpected(errore<Codice::policy>(std::string(kNonUnLinkDellaFase2)));
  }
  auto chi = door_signer(engine);
  if (!chi) return std::unexpected(chi.error());
  auto ritirate = from_api(esecuzione::block_on(
      client.runtime(),
      trasporto::withdraw_doors(*engine.net, std::move(*chi), {std::string(digest)}, con_le_richieste)));
  if (!ritirate) return std::unexpected(ritirate.error());

  // The state is loaded again because it may have changed while the service was answering; saving
  // the earlier copy would overwrite such changes. The lock is held to the end, so that load,
  // change and save are one step for other users of the store.
  auto store = engine.store.lock();
  auto ora = load_primo_contatto(*store);
  if (!ora) return std::unexpected(ora.error());
  for (auto& p : ora->porte) {
    if (p.chiave.digest == digest) p.ritirata = true;
  }
  if (auto saved = save_primo_contatto(*store, *ora); !saved) return std::unexpected(saved.error());
  if (auto forgot = forget_invito_dato(*store, digest); !forgot) return std::unexpected(forgot.error());
  // Both counts are the service's own, not what was changed locally.
  return PorteRitirate{ritirate->ritirate, ritirate->richieste_tolte};
}

std::expected<std::vector<RichiestaDellaPorta>, ClientError> requests_at_door(Client& client, std::string digest) {
  auto chi = door_signer(engine_of(client));
  if (!chi) return std::unexpected(chi.error());
  return from_api(esecuzione::block_on(
      client.runtime(), trasporto::fetch_door_requests(*engine_of(client).net, std::move(*chi), std::move(digest))));
}

// Flags the group entries that have not been replaced, those with sostituito_ms unset. It only
// records the debt in the state; nothing is sent from here.
std::expected<void, ClientError> mark_group_permissions_to_announce(Engine& engine) {
  return change_primo_contatto(engine, [](StatoPrimoContatto& s) {
    for (auto& d : s.dati) {
      if (d.come.specie == SpecieDato::Gruppo && !d.sostituito_ms) d.da_annunciare = true;
    }
  });
}

std::expected<void, ClientError> set_porta_dei_gruppi(Client& client, bool accesa) {
  Engine& engine = engine_of(client);
  if (accesa) return std::unexpected(fase_2_non_attiva(engine));
  // The old door is owed to the service from the moment it leaves the state, so that neither a
  // failure below nor the end of the process leaves it open for good.
  std::optional<std::string> vecchia;
  // Switching the door off, noting its digest as owed and forgetting it happen in a single change
  // of state. The digest is copied out before reset() destroys it. With a door "ab",
  // porte_da_ritirare gains "ab" and porta_dei_gruppi becomes empty.
  auto spenta = change_primo_contatto(engine, [&](StatoPrimoContatto& s) {
    s.porta_dei_gruppi_spenta = true;
    if (s.porta_dei_gruppi) {
      vecchia = s.porta_dei_gruppi->digest;
      s.porte_da_ritirare.push_back(*vecchia);
    }
    s.porta_dei_gruppi.reset();
  });
  if (!spenta) return spenta;
  if (auto marked = mark_group_permissions_to_announce(engine); !marked) return marked;
  // With no door open there is nothing to withdraw, yet the switch is off and the permissions are
  // already marked.
  if (!vecchia) return {};
  // A failed withdrawal still counts as success for the caller: the door is off locally and its
  // digest stays in porte_da_ritirare for a later attempt.
  if (auto withdrawn = withdraw_group_door(client, *vecchia); !withdrawn) {
    facciata::annota(esecuzione::Livello::Info, "primo contatto: porta dei gruppi da ritirare dopo",
                 {{"errore", error_text(withdrawn.error())}});
    return {};
  }
  // Only now that the service has withdrawn the door is the debt settled.
  return change_primo_contatto(engine, [&](StatoPrimoContatto& s) { (void)settle_owed_door(s, *vecchia); });
}

std::expected<void, ClientError> set_solo_con_permesso(Client& client, bool acceso) {
  Engine& engine = engine_of(client);
  if (acceso) return std::unexpected(fase_2_non_attiva(engine));
  auto chi = door_signer(engine);
  if (!chi) return std::unexpected(chi.error());
  // Published before it is saved, so that a refusal by the service does not leave the local flag
  // claiming something that was never announced.
  if (auto published = from_api(esecuzione::block_on(
          client.runtime(), trasporto::publish_solo_con_permesso(*engine.net, std::move(*chi), false)));
      !published) {
    return published;
  }
  if (auto saved = change_primo_contatto(engine, [](StatoPrimoContatto& s) { s.solo_con_permesso = false; }); !saved) {
    return saved;
  }
  return mark_group_permissions_to_announce(engine);
}

// Takes its lists by value because a coroutine can outlive the caller's arguments; engine is a
// reference and must stay alive until the end. The result is the number removed according to the
// service.
asio::awaitable<std::expected<std::uint32_t, ClientError>> remove_permissions(
    Engine& engine, std::vector<std::string> digests, std::optional<protocol::FiltroPermessi> filtro) {
  // With neither digests nor a filter the answer is zero, without a signer or a request.
  if (digests.empty() && !filtro) co_return 0U;
  QV_CO_TRY(auto chi, door_signer(engine));
  QV_CO_TRY(auto tolti, from_api(co_await trasporto::remove_permissions_at_service(*engine.net, std::move(chi), digests,
                        std::move(filtro))));
  const auto listed = [&](const std::string& digest) { return std::ranges::find(digests, digest) != digests.end(); };
  auto saved = change_primo_contatto(engine, [&](StatoPrimoContatto& s) {
    // The counter advances only when this removal is the very next version. With 7 seen, an answer
    // of 8 moves it to 8, while an answer of 10 leaves it at 7, so that 8 and 9 do not pass for
    // seen.
    if (tolti.versione == s.revoche_viste + 1) s.revoche_viste = tolti.versione;
    // Only the digests listed by the caller are dropped locally, here and from da_togliere.
    // Permissions that the service removed through filtro alone stay in dati after this call.
    std::erase_if(s.dati, [&](const protocol::primo_contatto::Dato& d) { return listed(d.chiave.digest); });
    std::erase_if(s.da_togliere, [&](const std::pair<std::string, std::uint64_t>& t) { return listed(t.first); });
  });
  if (!saved) co_return std::unexpected(saved.error());
  co_return tolti.tolti;
}

}  // namespace qv::client

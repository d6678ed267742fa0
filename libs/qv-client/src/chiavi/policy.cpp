/*
 * Judges the policy served for a tenant realm against the record kept for it, and binds the
 * accepted one to the sessions being opened. judge_realm_policy touches neither network nor store:
 * it returns what to accept and the text to write. check_realm_policy works around it in a fixed
 * order: read, fetch, judge, admit each session, write. Writing comes last, so a refusal on the
 * way leaves the kept record as it was, and the store's lock is not held across the fetch.
 */
#include "errore/esiti.hpp"

#include "chiavi/policy.hpp"
#include "chiavi/sessioni_nuove.hpp"
#include "qv/client/engine.hpp"
#include "qv/protocol/fiducia/tenant_policy.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/trasporto/api/policy.hpp"
#include "qv/client/errore/conversioni.hpp"

namespace qv::client {
namespace {

using protocol::TenantPolicy;

std::unexpected<ClientError> rifiuto_della_policy(std::string testo) {
  return std::unexpected(errore<Codice::policy>(std::move(testo)));
}

// The signature counts too: the same terms signed again are a different policy and go through the
// transition check.
bool stessi_campi(const TenantPolicy& a, const TenantPolicy& b) {
  return a.epoch == b.epoch && a.issued_at_ms == b.issued_at_ms &&
         a.protocol_version_floor == b.protocol_version_floor && a.realm == b.realm && a.domain == b.domain &&
         a.key_custody == b.key_custody && a.data_residency == b.data_residency && a.crypto_suite == b.crypto_suite &&
         a.capabilities == b.capabilities && equal_ct(a.signature, b.signature);
}

std::expected<void, ClientError> regola(std::expected<void, protocol::ProtocolError> ok) {
  if (!ok) return rifiuto_della_policy(std::string(ok.error().detail));
  return {};
}

}  // namespace

std::expected<PolicyGiudicata, ClientError> judge_realm_policy(const std::optional<std::string>& stored,
                                                               const protocol::Memorizzata& fetched) {
  if (!stored) {
    // With nothing to compare against, the policy is verified under the key that came with it.
    // That key is the one later sightings must match.
    if (auto ok = regola(protocol::verify_tenant_policy(fetched.policy, fetched.tenant_key)); !ok) {
      return std::unexpected(ok.error());
    }
    return PolicyGiudicata{fetched, protocol::json::to_json(fetched), true};
  }
  auto kept = protocol::json::from_json<protocol::Memorizzata>(*stored);
  if (!kept) return rifiuto_della_policy("policy memorizzata illeggibile");
  // Tested before the policies are compared, so a policy validly signed by another key is refused
  // as well.
  if (kept->tenant_key != fetched.tenant_key) {
    return rifiuto_della_policy("la chiave del tenant e cambiata: non e un aggiornamento di policy");
  }
  if (stessi_campi(kept->policy, fetched.policy)) {
    if (auto ok = regola(protocol::verify_tenant_policy(fetched.policy, kept->tenant_key)); !ok) {
      return std::unexpected(ok.error());
    }
    // The stored text goes back unchanged, so the later write puts the same record again.
    return PolicyGiudicata{std::move(*kept), *stored, false};
  }
  if (auto ok = regola(protocol::check_policy_transition(fetched.policy, kept->tenant_key, kept->policy)); !ok) {
    return std::unexpected(ok.error());
  }
  return PolicyGiudicata{fetched, protocol::json::to_json(fetched), false};
}

boost::asio::awaitable<std::expected<void, ClientError>> check_realm_policy(Engine& engine,
                                                                           protocol::IdentityAddress own_address,
                                                                           std::vector<NewSession>& sessions) {
  const std::string realm = protocol::realm_text(own_address.realm);
  auto stored = [&] {
    auto store = engine.store.lock();
    return store::get_seen_policy(*store, realm);
  }();
  if (!stored) co_return from_store(stored.error());
  auto fetched = co_await trasporto::fetch_tenant_policy(*engine.net, realm);
  if (!fetched) co_return std::unexpected(client_error_from_api(fetched.error()));
  auto giudicata = judge_realm_policy(*stored, *fetched);
  if (!giudicata) co_return std::unexpected(std::move(giudicata).error());
  // Raised before admission and before the write: if either fails nothing is kept, and the next
  // resolution raises it again.
  if (giudicata->first_sighting) push_event(engine, eventi::PolicyFirstSighting{realm});
  for (auto& nuova : sessions) {
    if (auto ok = protocol::admit_tenant_policy(nuova.session, giudicata->accepted.policy, protocol::kProtocolVersion);
        !ok) {
      co_return std::unexpected(client_error_from_protocol(ok.error()));
    }
  }
  auto store = engine.store.lock();
  if (auto ok = store::put_seen_policy(*store, realm, as_bytes(giudicata->to_store)); !ok) {
    co_return from_store(ok.error());
  }
  co_return std::expected<void, ClientError>{};
}

}  // namespace qv::client

/*
 * Decides whether a contact's account key may give way to another, and applies or refuses the
 * change. The account's history is fetched from the log and checked as a chain against the head
 * stored for that peer; then the known key is looked for on it, and the outcome leads to a
 * rotation of the contact or to a recorded refusal. Heads that verify are written back, so a later
 * history has to continue them. Store locks live in short inner scopes, released before a network
 * wait or an event.
 */
#include "chiavi/cambi_chiave.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#include "chiavi/registro_chiavi.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/trasporto/trasparenza/registro.hpp"
#include "errore/esiti.hpp"

namespace qv::client {
namespace {

using protocol::RigaDiSistema;

// The refusals already told, as (peer index, reason), for the whole process.
struct RifiutiDetti {
  std::mutex m;
  std::set<std::pair<std::string, std::string>> detti;
};

RifiutiDetti& rifiuti_detti() {
  static RifiutiDetti r;
  return r;
}

}  // namespace

// Takes the clock offset away from the local time. With local time 1,000 an offset of 300 gives
// 700 and one of -300 gives 1,300; an offset of 1,500 gives 0, because the unsigned subtraction
// would otherwise wrap to a huge time.
std::uint64_t chain_now_ms(Engine& engine) {
  const std::uint64_t locale = engine.orologio->unix_ms();
  const std::int64_t scarto = clock_offset(engine);
  if (scarto >= 0) return locale >= static_cast<std::uint64_t>(scarto) ? locale - static_cast<std::uint64_t>(scarto) : 0;
  return locale + static_cast<std::uint64_t>(-scarto);
}

boost::asio::awaitable<StoriaLetta> log_history_for_account(Engine& engine, protocol::IdentityAddress address) {
  auto servita = co_await trasporto::fetch_kt_history(*engine.net, address.aci.text());
  // A failed fetch does not return here: it goes on as the error side of StoriaServita, and
  // verify_history_with_proofs answers for both cases.
  StoriaServita storia = servita ? StoriaServita(std::move(*servita))
                                 : StoriaServita(std::unexpected(client_error_from_api(servita.error())));
  auto verificata =
      co_await verify_history_with_proofs(engine, std::move(storia), protocol::KtLabel{protocol::KtLabel::Aci{address.aci}});
  if (!verificata) co_return std::unexpected(std::move(verificata).error());
  if (verificata->entries.empty()) {
    co_return std::unexpected(errore<Codice::key_transparency>("il registro non ha nessuna voce per l'account"));
  }
  StoriaAccount out;
  for (const auto& [indice, voce] : verificata->entries) out.log_keys.push_back(voce.identity);
  out.atti = std::move(verificata->atti);
  co_return out;
}

// Works on its arguments alone, and the order of the tests matters: without a history there is no
// verdict at all, so Failed comes before any refusal. After that the chain must hold, end in the
// new key and lead there from the known one.
Verdetto judge_served_account_key(const protocol::IdentityAddress& address, const Key32& known_key,
                                  const protocol::IdentityPublic& new_key, const std::optional<TestaCatena>& stored_head,
                                  const protocol::SignedDeviceList* device_list, const StoriaLetta& history,
                                  std::uint64_t now_ms) {
  if (!history) return verdetto::Failed{history.error()};
  auto chain = check_served_chain(address, stored_head, *history, now_ms);
  if (!chain) return verdetto::Refused{std::move(chain).error()};
  // A valid chain is not enough: if its keys run K1, K2, K3 and the server presents K2, the key is
  // refused although it was once current.
  if (chain->current_key != new_key.verifying) {
    return verdetto::Refused{"il server presenta una chiave dell'account che non e' l'ultima della catena"};
  }
  auto posizione = locate_known_key(address, known_key, device_list, *chain);
  if (!posizione) return verdetto::Refused{"la chiave in rubrica non porta a quella nuova lungo la catena"};
  // The known key was found in the device list and key_history has at most one key, so the verdict
  // carries no head and check_contact_key_change stores nothing. With two or more keys the contact
  // is moved like any other.
  if (*posizione == PosizioneDellaChiave::DeviceKey && chain->key_history.size() < 2) return verdetto::Accepted{};
  return verdetto::AcceptedWithHead{chain_head(*chain)};
}

// The stored head is copied before the wait and serves both checks, so recording the new head in
// between does not change what the verdict is measured against. That head is recorded even when
// the new key is then refused, because it depends on the chain alone.
boost::asio::awaitable<std::expected<Verdetto, ClientError>> judge_contact_key(Engine& engine,
                                                                              protocol::IdentityAddress address,
                                                                              Key32 known_key,
                                                                              protocol::IdentityPublic new_key) {
  auto memoria = load_peer_chain_memory(engine, address);
  if (!memoria) co_return std::unexpected(std::move(memoria).error());
  const auto stored_head = head_of(*memoria);
  const StoriaLetta storia = co_await log_history_for_account(engine, address);
  const std::uint64_t adesso = chain_now_ms(engine);
  if (storia) {
    if (auto chain = check_served_chain(address, stored_head, *storia, adesso)) {
      QV_CO_TRY_VOID(record_peer_chain_head(engine, address, *chain));
    }
  }
  const auto* elenco = memoria->device_list ? &*memoria->device_list : nullptr;
  co_return judge_served_account_key(address, known_key, new_key, stored_head, elenco, storia, adesso);
}

// Accepted gives false and leaves the contact as it is; AcceptedWithHead writes the key and gives
// true. A refusal is recorded before its error is returned, while Failed gives the error alone,
// with no row or event, since it says nothing about the key.
boost::asio::awaitable<std::expected<bool, ClientError>> check_contact_key_change(Engine& engine,
                                                                                 protocol::Contact contact,
                                                                                 protocol::IdentityPublic new_key) {
  auto giudicato = co_await judge_contact_key(engine, contact.address, contact.identity.verifying, new_key);
  if (!giudicato) co_return std::unexpected(std::move(giudicato).error());
  auto& giudizio = *giudicato;
  if (std::holds_alternative<verdetto::Accepted>(giudizio)) co_return false;
  if (auto* preso = std::get_if<verdetto::AcceptedWithHead>(&giudizio)) {
    auto ok = apply_contact_key_rotation(engine, contact, new_key, preso->head);
    if (!ok) co_return std::unexpected(std::move(ok).error());
    co_return true;
  }
  if (auto* rifiuto = std::get_if<verdetto::Refused>(&giudizio)) {
    record_unauthorized_key_change(engine, contact, rifiuto->motivo);
    co_return std::unexpected(errore<Codice::key_transparency>(
        "la chiave dell'account di «" + contact.username +
        "» e' cambiata senza un atto che lo autorizzi: si resta su quella conosciuta (" + rifiuto->motivo + ")"));
  }
  const auto& fallito = std::get<verdetto::Failed>(giudizio);
  co_return std::unexpected(errore<Codice::key_transparency>(
      "la chiave dell'account di «" + contact.username +
      "» e' cambiata, e la catena che lo autorizzerebbe non si e' potuta verificare: " + error_text(fallito.errore)));
}

// The two layers of the result keep two kinds of failure apart: the outer error means the store
// could not be read or written, the inner one that the chain or the key was refused. The head is
// recorded before the key is looked up, so it is stored even when the key is not found.
std::expected<ChiaveGiudicata, ClientError> check_key_against_chain(Engine& engine,
                                                                   const protocol::IdentityAddress& address,
                                                                   const Key32& key, const StoriaAccount& history) {
  auto memoria = load_peer_chain_memory(engine, address);
  if (!memoria) return std::unexpected(std::move(memoria).error());
  auto chain = check_served_chain(address, head_of(*memoria), history, chain_now_ms(engine));
  if (!chain) return ChiaveGiudicata(std::unexpected(std::move(chain).error()));
  if (auto ok = record_peer_chain_head(engine, address, *chain); !ok) return std::unexpected(ok.error());
  const auto* elenco = memoria->device_list ? &*memoria->device_list : nullptr;
  auto posizione = locate_known_key(address, key, elenco, *chain);
  if (!posizione) return ChiaveGiudicata(std::unexpected(std::move(posizione).error()));
  return ChiaveGiudicata(ChiaveSullaCatena{*posizione, std::move(*chain)});
}

// A chain that cannot be read is logged and answered as unchanged. Errors come back only when the
// contact cannot be read or the rotation cannot be written.
boost::asio::awaitable<std::expected<ChiaveRinfrescata, ClientError>> refresh_contact_key(
    Engine& engine, protocol::IdentityAddress address, Key32 held_key) {
  auto contatto = [&] {
    auto store = engine.store.lock();
    return store::get_contact(*store, address);
  }();
  if (!contatto) co_return from_store(contatto.error());
  std::optional<protocol::Contact> tenuto;
  // The contact takes part only if its stored key is the one the caller holds. If it already has
  // another key, tenuto stays empty, and no rotation or refusal is written for it.
  if (*contatto && (*contatto)->identity.verifying == held_key) tenuto = std::move(**contatto);

  auto storia = co_await log_history_for_account(engine, address);
  if (!storia) {
    chiavi::avvisa("catena dell'account non letta", error_text(storia.error()));
    co_return ChiaveRinfrescata{};
  }
  auto giudicata = check_key_against_chain(engine, address, held_key, *storia);
  if (!giudicata) {
    chiavi::avvisa("catena dell'account non letta", error_text(giudicata.error()));
    co_return ChiaveRinfrescata{};
  }
  if (!*giudicata) {
    if (tenuto) record_unauthorized_key_change(engine, *tenuto, giudicata->error());
    co_return ChiaveRinfrescata{};
  }
  const auto& sulla_catena = **giudicata;
  if (sulla_catena.posizione != PosizioneDellaChiave::Earlier || !sulla_catena.chain.last_identity) {
    co_return ChiaveRinfrescata{};
  }
  const auto& identita = *sulla_catena.chain.last_identity;
  if (tenuto) {
    if (auto ok = apply_contact_key_rotation(engine, *tenuto, identita, chain_head(sulla_catena.chain)); !ok) {
      co_return std::unexpected(std::move(ok).error());
    }
  }
  // The new identity is handed back even when no matching contact was stored: changed speaks of
  // the key, not of a write.
  co_return ChiaveRinfrescata{true, identita};
}

// The chain must already have passed check_served_chain. With older keys K1 and K2 and current key
// K3, a contact on K1 or K2 is moved to K3; one on K3, or on a key foreign to the chain, stays as
// it is and the call still succeeds.
std::expected<void, ClientError> accept_contact_chain(Engine& engine, const protocol::IdentityAddress& address,
                                                      const std::optional<protocol::Contact>& contact,
                                                      const CatenaVerificata& chain) {
  if (auto ok = record_peer_chain_head(engine, address, chain); !ok) return ok;
  if (contact && contact->identity.verifying != chain.current_key && chain.last_identity &&
      std::ranges::find(chain.key_history, contact->identity.verifying) != chain.key_history.end()) {
    if (auto ok = apply_contact_key_rotation(engine, *contact, *chain.last_identity, chain_head(chain)); !ok) {
      return std::unexpected(std::move(ok).error());
    }
  }
  return {};
}

std::expected<protocol::Contact, ClientError> apply_contact_key_rotation(Engine& engine,
                                                                        const protocol::Contact& contact,
                                                                        const protocol::IdentityPublic& new_key,
                                                                        const std::optional<TestaCatena>& head) {
  const auto adesso = static_cast<std::int64_t>(engine.orologio->unix_ms());
  const bool era_verificata = contact.verified;
  auto cambiata = [&] {
    auto store = engine.store.lock();
    return store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<bool> {
      // This result decides the rest: when it is false the head is still written, but no row is
      // added, no event is sent and verified keeps its value.
      QV_TRY(auto changed, store::contact_identity_set(s, contact.address, new_key, adesso));
      if (head) QV_TRY_VOID(store::catena_account_put(s, contact.address, *head, new_key));
      if (changed) {
        const RigaDiSistema riga{RigaDiSistema::ChiaveAccountRuotata{era_verificata}};
        QV_TRY_VOID(store::insert_system_row(s, contact.address, riga, adesso, std::nullopt));
      }
      return changed;
    });
  }();
  if (!cambiata) return from_store(cambiata.error());
  protocol::Contact out = contact;
  out.identity = new_key;
  // The verification was made on the old key, so it does not carry over; the row and the event
  // keep the earlier value. The event waits for the transaction to end, so it cannot announce a
  // change that was rolled back.
  if (*cambiata) {
    out.verified = false;
    push_event(engine,
        eventi::ChiaveAccountRuotata{protocol::address_to_text(contact.address), contact.username, era_verificata});
  }
  return out;
}

// The log line is written at each call, but the row and the event come once per peer and reason in
// the life of the process. A different reason for the same peer, or a restart, lets them through
// again.
void record_unauthorized_key_change(Engine& engine, const protocol::Contact& contact, const Rifiuto& reason) {
  chiavi::annota(esecuzione::Livello::Avviso, "cambio della chiave dell'account non autorizzato", {{"motivo", reason}});
  const std::string testo = protocol::address_to_text(contact.address);
  const std::string indice = [&] {
    auto store = engine.store.lock();
    return store::peer_idx_of(*store, testo).hex();
  }();
  {
    auto& memoria = rifiuti_detti();
    std::lock_guard l(memoria.m);
    if (!memoria.detti.emplace(indice, reason).second) return;
  }
  {
    auto store = engine.store.lock();
    const RigaDiSistema riga{RigaDiSistema::CambioChiaveNonAutorizzato{}};
    if (auto ok = store::insert_system_row(*store, contact.address, riga,
                                           static_cast<std::int64_t>(engine.orologio->unix_ms()), std::nullopt);
        !ok) {
      chiavi::avvisa("riga del cambio non autorizzato non scritta", ok.error().text());
    }
  }
  push_event(engine, eventi::CambioChiaveNonAutorizzato{testo, contact.username, reason});
}

namespace {

class ConfermaDallaDirectory final : public ConfermaChiaveAccount {
 public:
  // Gives only an answer: both accepting verdicts return true without moving the contact to the
  // new key. A refusal returns false and is recorded if the address is a stored contact. Failed
  // becomes an error, so an unreadable log is not taken for a no.
  boost::asio::awaitable<std::expected<bool, ClientError>> conferma(Engine& engine, protocol::IdentityAddress address,
                                                                    protocol::IdentityPublic vecchia,
                                                                    protocol::IdentityPublic nuova) override {
    auto giudicato = co_await judge_contact_key(engine, address, vecchia.verifying, nuova);
    if (!giudicato) co_return std::unexpected(std::move(giudicato).error());
    if (auto* fallito = std::get_if<verdetto::Failed>(&*giudicato)) co_return std::unexpected(std::move(fallito->errore));
    const auto* rifiuto = std::get_if<verdetto::Refused>(&*giudicato);
    if (!rifiuto) co_return true;
    auto contatto = [&] { return store::get_contact(*engine.store.lock(), address); }();
    if (!contatto) co_return from_store(contatto.error());
    if (*contatto) record_unauthorized_key_change(engine, **contatto, rifiuto->motivo);
    co_return false;
  }
};

}  // namespace

std::shared_ptr<ConfermaChiaveAccount> key_directory_confirmation() { return std::make_shared<ConfermaDallaDirectory>(); }

}  // namespace qv::client

/*
 * Judges whether the account key of a message's sender is backed by the key log and by the
 * account's own chain of keys. The served history is verified first, then the chain is checked
 * against the head remembered for that peer, and last the newest logged key must be the chain's
 * current one. The verdict is proved, refused with a reason, or the default one when the log gave
 * no basis for either. Store locks are held in short scopes and released before the next helper
 * runs.
 */
#include <fmt/format.h>

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "ricezione/mittente.hpp"
#include "annotatore.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/trasporto/trasparenza/registro.hpp"

namespace qv::client {

namespace {

constexpr std::string_view kSenzaAtto = "la chiave d'account di chi ha scritto e' cambiata senza un atto: ";

// These failures tell nothing about the key, so they never lead to a refusal. A `server` error
// counts only when it means that the service was unreachable.
bool transient(const ClientError& e) {
  switch (e.codice()) {
    case Codice::magazzino:
    case Codice::rete:
    case Codice::server_sul_filo:
    case Codice::orologio_indietro:
      return true;
    case Codice::server:
      return is_unreachable(e);
    default:
      return false;
  }
}

KeyVerdict refused(std::string reason) { return {KeyVerdict::Tipo::Rifiutata, {}, std::move(reason)}; }

}  // namespace

// A failed fetch is handed on as a value, so that the function below alone decides what a failure
// means.
boost::asio::awaitable<KeyVerdict> check_account_key_in_log(Engine& engine, protocol::IdentityAddress address) {
  auto servita = co_await trasporto::fetch_kt_history(*engine.net, address.aci.text());
  co_return co_await check_account_key_in_served_log(engine, std::move(address), std::move(servita));
}

boost::asio::awaitable<KeyVerdict> check_account_key_in_served_log(
    Engine& engine, protocol::IdentityAddress address,
    std::expected<protocol::KtHistoryResponse, trasporto::ErroreApi> servita) {
  StoriaServita storia = servita ? StoriaServita(std::move(*servita))
                                 : StoriaServita(std::unexpected(client_error_from_api(servita.error())));
  auto verificata =
      co_await verify_history_with_proofs(engine, std::move(storia), protocol::KtLabel{protocol::KtLabel::Aci{address.aci}});
  // Stays false when the flag cannot be read, which makes the checks below lenient.
  bool proofs_expected = false;
  {
    auto store = engine.store.lock();
    auto flag = store::kt_storie_con_prove_get(*store);
    proofs_expected = flag && *flag;
  }
  if (!verificata) {
    // A network error gives the default verdict even when proofs are expected; a history that
    // fails verification is refused only if they are.
    if (transient(verificata.error()) || !proofs_expected) co_return KeyVerdict{};
    co_return refused(error_text(verificata.error()));
  }
  // Past this point there is at least one entry, which `log_keys.back()` relies on.
  if (verificata->entries.empty()) {
    if (!proofs_expected) co_return KeyVerdict{};
    co_return refused("il registro dice di non avere nessuna voce per chi ha scritto");
  }
  StoriaAccount history;
  for (const auto& [indice, voce] : verificata->entries) history.log_keys.push_back(voce.identity);
  history.atti = std::move(verificata->atti);

  auto memoria = load_peer_chain_memory(engine, address);
  const std::optional<TestaCatena> head = memoria ? head_of(*memoria) : std::nullopt;
  auto chain = check_served_chain(address, head, history, chain_now_ms(engine));
  if (!chain) {
    std::optional<protocol::Contact> contact;
    {
      auto store = engine.store.lock();
      if (auto found = store::get_contact(*store, address); found) contact = std::move(*found);
    }
    // Only a stored contact gets a record of the change; the refusal is returned either way.
    if (contact) record_unauthorized_key_change(engine, *contact, chain.error());
    co_return refused(std::string(kSenzaAtto) + chain.error());
  }
  // Failing to remember the head is only logged, because the verdict rests on the chain just
  // checked.
  if (auto ok = record_peer_chain_head(engine, address, *chain); !ok) {
    ricezione::annota.con_errore(esecuzione::Livello::Avviso, "testa della catena non ricordata", ok.error());
  }
  const Key32 last = history.log_keys.back();
  auto posizione = locate_known_key(address, last, nullptr, *chain);
  if (posizione && *posizione == PosizioneDellaChiave::Current) co_return KeyVerdict{KeyVerdict::Tipo::Provata, last, {}};
  if (posizione) co_return refused("la catena dell'account non arriva all'ultima voce del registro");
  co_return refused(fmt::format("{}catena dell'account non attendibile: la chiave conosciuta non porta a quella corrente "
                                "lungo la catena",
                                kSenzaAtto));
}

}  // namespace qv::client

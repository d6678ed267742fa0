/*
 * Fetches a user's key bundles from the server and hands them on once the checks here have passed.
 * A lookup by username ties the reply to the key transparency log: entry proof, agreement with the
 * caller's checkpoint, auditor attestation, then the keys. A lookup by ACI involves no log and
 * instead measures the device list against an identity the caller supplies. Either path ends at
 * the first failing verdict it reads and returns that as an ErroreApi, without bundles.
 */
#include "qv/trasporto/trasparenza/bundle.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "api/invio.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/protocol/fiducia/bundle_servito.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/trasporto/trasparenza/registro.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;

namespace {

using protocol::KeyBundleResponse;
using protocol::SignedDeviceList;

// A refusal that carries a structured device list error keeps it whatever its specie says;
// otherwise specie picks the kind of error and the refusal's text is passed on.
ErroreApi errore_del_bundle(protocol::BundleRifiutato rifiuto) {
  if (rifiuto.elenco) return ErroreApi::elenco_dispositivi(*rifiuto.elenco);
  if (rifiuto.specie == protocol::BundleRifiutato::Specie::ElencoDispositivi) {
    return ErroreApi::elenco_dispositivi(std::move(rifiuto.testo));
  }
  return ErroreApi::key_transparency(std::move(rifiuto.testo));
}

// Yields false when there is no checkpoint to compare with and true when the served tree agrees
// with it; a failed comparison comes back as an error, not as false.
asio::awaitable<std::expected<bool, ErroreApi>> consistente_col_checkpoint(NetClient& client,
                                                                          const std::optional<CheckpointKt>& checkpoint,
                                                                          const Digest32& radice,
                                                                          std::uint64_t tree_size) {
  if (!checkpoint) co_return false;
  auto vecchia = parse_kt_root_hex(checkpoint->root);
  if (!vecchia) co_return std::unexpected(std::move(vecchia).error());
  // A tree shorter than the checkpoint, say 100 entries against 120, cannot extend it, so no proof
  // is asked for.
  if (checkpoint->size > tree_size) co_return std::unexpected(ErroreApi::registro_ripartito(tree_size, checkpoint->size));
  auto ok = co_await check_log_consistency(client, *vecchia, radice, checkpoint->size, tree_size);
  if (!ok) co_return std::unexpected(std::move(ok).error());
  co_return true;
}

// Two separate results because fetch_key_bundles reports them at different moments: voce before
// the log's verdicts, chiavi after the attestations.
struct ControlliDellaRisposta {
  std::expected<void, protocol::BundleRifiutato> voce;
  std::expected<void, protocol::BundleRifiutato> chiavi;
};

using Verdetti = std::pair<std::expected<bool, ErroreApi>, ControlliDellaRisposta>;

// Passes on only the verdicts, so the type stays Verdetti and the result can replace the awaitable
// it wraps.
asio::awaitable<Verdetti> con_il_lavoro_accanto(asio::awaitable<Verdetti> verdetti, asio::awaitable<void> accanto) {
  auto [esiti, fatto] = co_await esecuzione::both(std::move(verdetti), std::move(accanto));
  co_return std::move(esiti);
}

asio::awaitable<ControlliDellaRisposta> controlla_la_risposta(const KeyBundleResponse& reply, const std::string& username,
                                                             const Digest32& radice, const SignedDeviceList* previous) {
  co_return ControlliDellaRisposta{protocol::check_served_entry(reply, username, radice),
                                   protocol::check_served_keys(reply, previous)};
}

}  // namespace

std::uint64_t required_attestations(std::optional<std::uint64_t> impostazione, std::size_t n) {
  // Half of the auditors, rounded up: 3 give 2, 4 give 2, 5 give 3, and none give 0.
  if (!impostazione) return n - n / 2;
  // A setting is held between 1 and n: 0 becomes 1, and 9 with three auditors becomes 3. The max
  // on n keeps the upper bound at 1 when there are no auditors, since clamp needs low <= high.
  return std::clamp<std::uint64_t>(std::max<std::uint64_t>(*impostazione, 1), 1, std::max<std::size_t>(n, 1));
}

asio::awaitable<std::expected<VerifiedKeyBundles, ErroreApi>> fetch_key_bundles(
    std::optional<CheckpointKt> checkpoint, NetClient& client, std::span<const Key32> auditor_keys,
    std::string username, std::optional<SignedDeviceList> previous, std::uint64_t required,
    const BesideTheChecks& beside) {
  auto r = invio::richiesta(client, HttpMethod::Get, "/v1/keys/-", true);
  r.richiesta = with_header(std::move(r.richiesta), "x-qv-utente", username);
  auto risposta = invio::record<KeyBundleResponse>(co_await api_request(client, std::move(r)));
  if (!risposta) co_return std::unexpected(std::move(risposta).error());
  auto& reply = *risposta;

  auto radice = parse_kt_root_hex(reply.kt_root);
  if (!radice) co_return std::unexpected(std::move(radice).error());
  const std::uint64_t tree_size = reply.kt_proof.tree_size;
  const SignedDeviceList* prima = previous ? &*previous : nullptr;
  // The log's consistency is asked for while the reply's own proofs and signatures are checked,
  // and the caller's work runs beside both; the verdicts are read in the order the checks build
  // on each other.
  auto verdetti = esecuzione::both(consistente_col_checkpoint(client, checkpoint, *radice, tree_size),
                                   controlla_la_risposta(reply, username, *radice, prima));
  // beside receives the reply before any verdict is read, so what it produces counts only if this
  // function succeeds. The reply must also stay unmoved until the wait below ends.
  if (beside) verdetti = con_il_lavoro_accanto(std::move(verdetti), beside(reply));
  auto [consistente, controlli] = co_await std::move(verdetti);
  if (!controlli.voce) co_return std::unexpected(errore_del_bundle(std::move(controlli.voce).error()));
  if (!consistente) co_return std::unexpected(std::move(consistente).error());

  // Without auditors the lookup still goes through, with a warning here and the last field of the
  // result set to true so the caller can tell.
  if (auditor_keys.empty()) {
    esecuzione::registra({esecuzione::Livello::Avviso, "qv_client::net",
                          "nessun auditor configurato: l'albero del registro non e attestato da nessuno",
                          {{"voci", std::to_string(tree_size)}}});
  } else {
    auto attestate =
        co_await attested_log_size(client, auditor_keys, required, tree_size, reply.kt_root);
    if (!attestate) co_return std::unexpected(std::move(attestate).error());
    // Positions start at 0: 10 attested entries cover positions 0 to 9, and position 10 is refused
    // until an auditor catches up.
    if (reply.kt_proof.index >= *attestate) {
      co_return std::unexpected(unattested_entry(reply.kt_proof.index, *attestate));
    }
  }

  if (!controlli.chiavi) co_return std::unexpected(errore_del_bundle(std::move(controlli.chiavi).error()));
  co_return VerifiedKeyBundles{std::move(reply.bundles), std::move(reply.device_list), tree_size,
                               std::move(reply.kt_root), std::move(reply.access_key), reply.kt_entry.identity, *consistente,
                               auditor_keys.empty()};
}

asio::awaitable<std::expected<protocol::BundleSenzaNomeResponse, ErroreApi>> fetch_bundles_by_aci(
    NetClient& client, protocol::IdentityAddress address, protocol::IdentityPublic identity,
    std::optional<SignedDeviceList> previous) {
  auto r = invio::richiesta(client, HttpMethod::Get, "/v1/keys", true);
  r.richiesta = with_query_pair(std::move(r.richiesta), "aci", address.aci.text());
  auto risposta = invio::record<protocol::BundleSenzaNomeResponse>(co_await api_request(client, std::move(r)));
  if (!risposta) co_return std::unexpected(std::move(risposta).error());
  const SignedDeviceList* prima = previous ? &*previous : nullptr;
  // The list is checked against the caller's identity first, because the bundles are then judged
  // by that list.
  if (auto ok = check_list_of_identity(risposta->device_list, address, identity, prima); !ok) {
    co_return std::unexpected(std::move(ok).error());
  }
  // An empty reply is an error, so a success carries at least one bundle.
  if (risposta->bundles.empty()) {
    co_return std::unexpected(
        ErroreApi::elenco_dispositivi("nessun bundle: il destinatario non ha dispositivi utilizzabili"));
  }
  if (auto ok = protocol::check_bundles_of_list(risposta->bundles, risposta->device_list); !ok) {
    co_return std::unexpected(errore_del_bundle(std::move(ok).error()));
  }
  co_return std::move(*risposta);
}

}  // namespace qv::trasporto

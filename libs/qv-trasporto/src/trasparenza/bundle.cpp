#include "qv/trasporto/trasparenza/bundle.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "api/invio.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/trasporto/trasparenza/registro.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;

namespace {

using protocol::DeviceEntry;
using protocol::KeyBundleResponse;
using protocol::PreKeyBundle;
using protocol::SignedDeviceList;

std::expected<void, ErroreApi> voce_di_questo_utente(const protocol::LogEntry& voce, const std::string& username) {
  const auto* nome = std::get_if<protocol::KtLabel::Username>(&voce.label.value);
  if (!nome || nome->username != username) {
    return std::unexpected(ErroreApi::key_transparency("la voce del log e di un altro utente"));
  }
  return {};
}

const DeviceEntry* prima_voce_attiva(const SignedDeviceList& elenco, const Uuid& device) {
  for (const auto& e : elenco.devices) {
    if (e.id == device && e.active()) return &e;
  }
  return nullptr;
}

std::expected<void, ErroreApi> bundle_dell_elenco(const PreKeyBundle& bundle, const SignedDeviceList& elenco) {
  if (!(bundle.address == elenco.address)) return std::unexpected(ErroreApi::elenco_dispositivi("un bundle e di un altro account"));
  const DeviceEntry* voce = prima_voce_attiva(elenco, bundle.device);
  if (!voce) {
    return std::unexpected(
        ErroreApi::elenco_dispositivi("un bundle appartiene a un dispositivo revocato o non elencato"));
  }
  if (!(voce->identity == bundle.identity)) {
    return std::unexpected(ErroreApi::elenco_dispositivi(
        "l'identita di un bundle non e quella che l'elenco firmato attribuisce a quel dispositivo"));
  }
  if (auto ok = protocol::verify_prekey_bundle(bundle); !ok) {
    return std::unexpected(ErroreApi::key_transparency("bundle non fidato: " + ok.error().text()));
  }
  return {};
}

// Revoked entries count: the account key may belong to a device revoked since.
bool elenco_contiene_la_chiave(const SignedDeviceList& elenco, const Key32& chiave) {
  return std::any_of(elenco.devices.begin(), elenco.devices.end(), [&](const DeviceEntry& e) {
    return e.identity.verifying == chiave || e.id == protocol::rejoin_device_id(chiave, e.identity);
  });
}

asio::awaitable<std::expected<bool, ErroreApi>> consistente_col_checkpoint(NetClient& client,
                                                                          const std::optional<CheckpointKt>& checkpoint,
                                                                          const Digest32& radice,
                                                                          std::uint64_t tree_size) {
  if (!checkpoint) co_return false;
  auto vecchia = parse_kt_root_hex(checkpoint->root);
  if (!vecchia) co_return std::unexpected(std::move(vecchia).error());
  if (checkpoint->size > tree_size) co_return std::unexpected(ErroreApi::registro_ripartito(tree_size, checkpoint->size));
  auto ok = co_await check_log_consistency(client, *vecchia, radice, checkpoint->size, tree_size);
  if (!ok) co_return std::unexpected(std::move(ok).error());
  co_return true;
}

std::expected<void, ErroreApi> bundles_of_the_list(const std::vector<PreKeyBundle>& bundles,
                                                  const SignedDeviceList& elenco) {
  for (const auto& bundle : bundles) {
    if (auto ok = bundle_dell_elenco(bundle, elenco); !ok) return ok;
  }
  return {};
}

}  // namespace

std::uint64_t required_attestations(std::optional<std::uint64_t> impostazione, std::size_t n) {
  if (!impostazione) return n - n / 2;
  return std::clamp<std::uint64_t>(std::max<std::uint64_t>(*impostazione, 1), 1, std::max<std::size_t>(n, 1));
}

asio::awaitable<std::expected<VerifiedKeyBundles, ErroreApi>> fetch_key_bundles(
    std::optional<CheckpointKt> checkpoint, NetClient& client, std::span<const Key32> auditor_keys,
    std::string username, std::optional<SignedDeviceList> previous, std::uint64_t required, bool queued_send_marker) {
  auto r = invio::richiesta(client, HttpMethod::Get, "/v1/keys/-", true);
  r.queued_send_marker = queued_send_marker;
  r.richiesta = with_header(std::move(r.richiesta), "x-qv-utente", username);
  auto risposta = invio::record<KeyBundleResponse>(co_await api_request(client, std::move(r)));
  if (!risposta) co_return std::unexpected(std::move(risposta).error());
  auto& reply = *risposta;

  auto radice = parse_kt_root_hex(reply.kt_root);
  if (!radice) co_return std::unexpected(std::move(radice).error());
  if (auto ok = voce_di_questo_utente(reply.kt_entry, username); !ok) co_return std::unexpected(ok.error());
  if (reply.bundles.empty()) {
    co_return std::unexpected(
        ErroreApi::key_transparency("nessun bundle: il destinatario non ha dispositivi utilizzabili"));
  }
  if (auto ok = protocol::verify_inclusion_proof(reply.kt_proof, reply.kt_entry, *radice); !ok) {
    co_return std::unexpected(ErroreApi::key_transparency(ok.error().text()));
  }
  const std::uint64_t tree_size = reply.kt_proof.tree_size;
  auto consistente = co_await consistente_col_checkpoint(client, checkpoint, *radice, tree_size);
  if (!consistente) co_return std::unexpected(std::move(consistente).error());

  if (auditor_keys.empty()) {
    esecuzione::registra({esecuzione::Livello::Avviso, "qv_client::net",
                          "nessun auditor configurato: l'albero del registro non e attestato da nessuno",
                          {{"voci", std::to_string(tree_size)}}});
  } else {
    auto attestate = co_await attested_log_size(client, auditor_keys, required, tree_size, reply.kt_root);
    if (!attestate) co_return std::unexpected(std::move(attestate).error());
    if (reply.kt_proof.index >= *attestate) {
      co_return std::unexpected(unattested_entry(reply.kt_proof.index, *attestate));
    }
  }

  const SignedDeviceList* prima = previous ? &*previous : nullptr;
  if (auto ok = protocol::check_device_list_update(reply.device_list, reply.kt_entry.identity, prima); !ok) {
    co_return std::unexpected(ErroreApi::elenco_dispositivi(ok.error()));
  }
  if (auto ok = bundles_of_the_list(reply.bundles, reply.device_list); !ok) co_return std::unexpected(ok.error());
  if (!elenco_contiene_la_chiave(reply.device_list, reply.kt_entry.identity)) {
    co_return std::unexpected(
        ErroreApi::key_transparency("l'elenco dei dispositivi non contiene l'identita registrata nel log"));
  }
  co_return VerifiedKeyBundles{std::move(reply.bundles), std::move(reply.device_list), tree_size,
                               std::move(reply.kt_root), std::move(reply.access_key), *consistente,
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
  if (auto ok = check_list_of_identity(risposta->device_list, address, identity, prima); !ok) {
    co_return std::unexpected(std::move(ok).error());
  }
  if (risposta->bundles.empty()) {
    co_return std::unexpected(
        ErroreApi::elenco_dispositivi("nessun bundle: il destinatario non ha dispositivi utilizzabili"));
  }
  if (auto ok = bundles_of_the_list(risposta->bundles, risposta->device_list); !ok) {
    co_return std::unexpected(std::move(ok).error());
  }
  co_return std::move(*risposta);
}

}  // namespace qv::trasporto

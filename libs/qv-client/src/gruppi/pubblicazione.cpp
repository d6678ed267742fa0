/*
 * Publishes a batch of KeyPackages in three steps whose order matters. make_batch builds the
 * request and saves the MLS state, the transport hands the request to the service, and
 * after_publication updates the local records once the service has answered. A failure in one step
 * stops the later ones, so a batch the service did not take leaves the redo mark stored and trims
 * nothing. The participant state opened at the start is shared by the first and last steps.
 */
#include "gruppi/pubblicazione.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/trasporto/api/pacchetti_di_gruppo.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace mls = gruppi::mls;

namespace {

constexpr std::string_view kFoglieDaRifare = "foglie_da_rifare";

// The batch, its last resort and the device it is for, made and saved before anything is sent.
struct Lotto {
  protocol::PublishKeyPackagesRequest request;
  bool redo = false;
};

std::expected<Lotto, ClientError> make_batch(Engine& engine, gruppi::MlsParticipant& state, std::size_t n) {
  QV_TRY(const auto identity, load_own_identity(engine));
  Lotto lotto;
  {
    auto store = engine.store.lock();
    auto mark = store::meta_get(*store, kFoglieDaRifare);
    if (!mark) return std::unexpected(client_error_from_store(mark.error()));
    lotto.redo = mark->has_value();
    auto device = store::device_id_get(*store);
    if (!device) return std::unexpected(client_error_from_store(device.error()));
    lotto.request.device = *device;
  }
  // With the mark stored, n = 20 becomes 100 and n = 150 stays 150; without it n is used as given.
  const std::size_t count = lotto.redo && n <= kFoglieDaRifareMinimo ? kFoglieDaRifareMinimo : n;
  auto& participant = state.participant();
  auto& r = lotto.request;
  r.address = identity.address;
  r.key_packages.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto message = mls::new_key_package_message(participant);
    if (!message) return std::unexpected(mls::to_client_error(message.error()));
    r.key_packages.push_back(to_hex(*message));
  }
  auto fallback = mls::fallback_key_package_message(participant, engine.orologio->unix_ms(), lotto.redo);
  if (!fallback) return std::unexpected(mls::to_client_error(fallback.error()));
  // An empty result is not a failure: last_resort stays unset, and after_publication then marks
  // nothing.
  if (*fallback) r.last_resort = to_hex(**fallback);
  // This must come before the request is sent: if the process stopped after sending, the service
  // could hand out KeyPackages whose private keys this device had not kept.
  QV_TRY_VOID(gruppi::save_mls_state_or_conflict(engine, state));
  // The signed transcript covers the address and the number of ordinary KeyPackages, so both must
  // be final here; the last resort is not in that count.
  r.proof = crypto::ed25519_sign(identity.keys.signing_seed,
                                 protocol::publish_keypackages_transcript(r.address, r.key_packages.size()));
  return lotto;
}

// What follows a publication the service took: the last resort marked, the mark cleared, and the
// private keys of entries beyond what the service can still hand out deleted.
Result<std::uint64_t> after_publication(Engine& engine, gruppi::MlsParticipant& state, const Lotto& lotto, std::uint64_t remaining) {
  auto& participant = state.participant();
  if (lotto.request.last_resort) {
    mls::mark_newest_fallback_published(participant);
    QV_TRY_VOID(gruppi::save_mls_state_or_conflict(engine, state));
  }
  if (lotto.redo) {
    auto store = engine.store.lock();
    if (auto cleared = store::foglie_da_rifare_clear(*store); !cleared) {
      return std::unexpected(client_error_from_store(cleared.error()));
    }
  }
  const std::size_t keep = remaining + kPubblicateTenuteInPiu;
  // Counted before trimming, so that the state is saved again only when the list was over the
  // limit. With 30 remaining, keep is 130: 170 listed entries lead to a save, 120 do not.
  const std::size_t listed = participant.with_pubblicate([](const auto& list) { return list.size(); });
  if (auto trimmed = mls::trim_published_leaves(participant, keep); !trimmed) {
    return std::unexpected(mls::to_client_error(trimmed.error()));
  }
  if (listed > keep) QV_TRY_VOID(gruppi::save_mls_state_or_conflict(engine, state));
  return remaining;
}

}  // namespace

boost::asio::awaitable<Result<std::uint64_t>> publish_key_packages(Engine& engine, std::size_t n) {
  auto participant = gruppi::participant_state_open(engine);
  if (!participant) co_return std::unexpected(std::move(participant).error());
  auto lotto = make_batch(engine, **participant, n);
  if (!lotto) co_return std::unexpected(std::move(lotto).error());
  auto remaining = co_await trasporto::publish_key_packages(*engine.net, lotto->request);
  if (!remaining) co_return std::unexpected(client_error_from_api(remaining.error()));
  // An error from here means that the local follow-up failed although the service already took the
  // batch.
  co_return after_publication(engine, **participant, *lotto, *remaining);
}

}  // namespace qv::client

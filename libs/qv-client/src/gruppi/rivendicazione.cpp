/*
 * Turns a commit made on this device into a stored transition, claims its epoch at the service and
 * settles the record by the answer. record_transition writes the state delta, both tokens and an
 * idempotency key before any claim goes out. claim_transition then lands, removes or releases the
 * record. A claim that failed on the network is sent again through claim_resolving_conflict,
 * because the service may have accepted it and only the answer been lost. Records are keyed by
 * group and starting epoch, which is what stops a second commit from the same epoch.
 */
#include "gruppi/rivendicazione.hpp"

#include <limits>

#include "transazione.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/delta.hpp"
#include "gruppi/seguiti.hpp"
#include "qv/client/invio.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/gruppi/transizioni.hpp"
#include "qv/trasporto/api/gruppi.hpp"

namespace qv::client::gruppi {
namespace {

using Tipo = EsitoDellaRivendicazione::Tipo;

constexpr std::string_view kEtichettaImpronta = "morvane/v1/gruppi/impronta-del-commit";

// Undecodable text becomes a `gruppo` error, the code claim_resolving_conflict treats as a refusal
// that stands.
std::expected<Bytes, ClientError> hex_member(std::string_view text) {
  auto bytes = protocol::json::decode_hex_text(text);
  if (!bytes) return std::unexpected(errore<Codice::gruppo>(bytes.error().text()));
  return std::move(*bytes);
}

// Tells failures worth another try from final ones: a 503 is transient, a 409 is not. An error
// with no server status is transient only under the three codes named here.
bool is_transient(const ClientError& e) {
  if (e.codice() == Codice::rete || e.codice() == Codice::svuotamento_non_riuscito ||
      e.codice() == Codice::rientro_da_concludere) {
    return true;
  }
  const auto status = e.server_status();
  return status && *status >= 500;
}

EsitoDellaRivendicazione sorted(ClientError e) {
  return {is_transient(e) ? Tipo::Transitoria : Tipo::Rifiutata, std::move(e)};
}

}  // namespace

std::expected<Transizione, ClientError> record_transition(Engine& engine, MlsParticipant& participant,
                                                         const mls::GroupHandle& group, NuovaTransizione change) {
  auto token = mls::group_delivery_token(group);
  if (!token) return std::unexpected(mls::to_client_error(token.error()));
  const std::uint64_t now = engine.orologio->unix_ms();
  auto snapshot = mls::participant_storage_snapshot(participant.participant());
  if (!snapshot) return std::unexpected(mls::to_client_error(snapshot.error()));
  // The record carries the difference between the storage as it is now and the participant's base,
  // so the new epoch's state must already be in that storage.
  auto delta = participant.with_base([&](Bytes&, protocol::ParticipantState& base) {
    return mls::participant_state_delta(*snapshot, base);
  });
  if (!delta) return std::unexpected(mls::to_client_error(delta.error()));

  Transizione t;
  t.group_id = std::move(change.group_id);
  t.da_epoca = change.da_epoca;
  t.gettone_prima = to_hex(change.gettone_prima);
  t.dopo = to_hex(*token);
  t.delta = std::move(*delta);
  t.rivendicata = false;
  t.commit = to_hex(change.commit);
  if (change.welcome) t.welcome = to_hex(*change.welcome);
  t.al_commit = std::move(change.al_commit);
  t.al_welcome = std::move(change.al_welcome);
  t.dopo_locale = std::move(change.dopo_locale);
  t.nata_ms = now;
  t.presa = hold_from(engine, now);
  // Stored with the record, so a repeated claim for it carries the same key.
  t.idempotenza = new_idempotency_key();
  auto text = serialize_transizione(t);
  if (!text) return std::unexpected(text.error());

  auto store = engine.store.lock();
  // The look-up and the write share one transaction, so two processes cannot both record a change
  // from the same epoch. An existing record is left untouched, and the error text is
  // kCommitInSospeso exactly, since renew compares against it.
  auto written = in_transaction(*store, [&](store::Store& s) -> std::expected<void, ClientError> {
    auto existing = client_result(store::transizione_get(s, t.group_id, t.da_epoca));
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return std::unexpected(errore<Codice::gruppo>(std::string(kCommitInSospeso)));
    return client_result(store::transizione_put(s, t.group_id, t.da_epoca, as_bytes(*text)));
  });
  if (!written) return std::unexpected(written.error());
  return t;
}

Digest32 commit_digest_of(ByteView group_id, std::uint64_t da_epoca, ByteView commit) {
  std::array<std::uint8_t, 8> epoch{};
  const std::uint64_t next = da_epoca + 1;
  // The epoch goes in as eight bytes, highest first. For da_epoca 258 the commit opens 259, so the
  // bytes are 0, 0, 0, 0, 0, 0, 1, 3.
  for (int i = 0; i < 8; ++i) epoch[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(next >> (56 - 8 * i));
  return crypto::sha256_of_parts({as_bytes(kEtichettaImpronta), group_id, epoch, commit});
}

std::expected<protocol::GroupEpochRequest, ClientError> commit_digest(const Transizione& t) {
  auto dopo = hex_member(t.dopo);
  if (!dopo) return std::unexpected(dopo.error());
  protocol::GroupEpochRequest request;
  request.group_id = t.group_id;
  request.from_epoch = t.da_epoca;
  request.token = t.gettone_prima;
  // Hashes the decoded token bytes, not their hex text; claim_resolving_conflict compares against
  // a digest made the same way.
  request.next_digest = to_hex(crypto::sha256(*dopo));
  auto group_id = hex_member(t.group_id);
  if (!group_id) return std::unexpected(group_id.error());
  auto commit = hex_member(t.commit);
  if (!commit) return std::unexpected(commit.error());
  // commit_digest_of adds one without a check, and the highest epoch would wrap to 0, so it is
  // turned away before the call.
  if (t.da_epoca == std::numeric_limits<std::uint64_t>::max()) return std::unexpected(errore<Codice::gruppo>("epoca al limite"));
  request.commit_digest = to_hex(commit_digest_of(*group_id, t.da_epoca, *commit));
  return request;
}

boost::asio::awaitable<EsitoDellaRivendicazione> claim_epoch_change(Engine& engine, const Transizione& t) {
  auto request = commit_digest(t);
  if (!request) co_return EsitoDellaRivendicazione{Tipo::Rifiutata, request.error()};
  std::string key = t.idempotenza.value_or("");
  auto answer = co_await trasporto::claim_group_epoch(*engine.net, std::move(*request), std::move(key));
  if (answer) co_return EsitoDellaRivendicazione{};
  co_return sorted(client_error_from_api(answer.error()));
}

boost::asio::awaitable<EsitoDellaRivendicazione> claim_resolving_conflict(Engine& engine, const Transizione& t) {
  auto outcome = co_await claim_epoch_change(engine, t);
  if (outcome.tipo != Tipo::Rifiutata) co_return outcome;
  const ClientError& refusal = *outcome.errore;
  const auto status = refusal.server_status();
  // These refusals are about the claim itself. Any other, such as a 401 or 404, is turned into a
  // transient outcome, which keeps the record instead of having it removed.
  const bool stands = refusal.codice() == Codice::gruppo ||
                      (status && (*status == 400 || *status == 403 || *status == 409 || *status == 415 || *status == 422));
  if (!stands) co_return EsitoDellaRivendicazione{Tipo::Transitoria, refusal};
  if (status != 409) co_return outcome;

  // Only a refusal by the service gets here, and it has its message.
  const auto epoch = parse_epoch_from_message(refusal.server_message().value_or(""));
  const auto dopo = from_hex(t.dopo);
  // The conflict can be our own earlier claim only if the service has moved past our starting
  // epoch. From epoch 7, a message naming 8 goes on; one naming 7, or no epoch at all, leaves the
  // refusal as it is.
  if (!epoch || *epoch <= t.da_epoca || !dopo) co_return outcome;
  auto digest = co_await trasporto::register_group_token(*engine.net, t.group_id, t.da_epoca + 1, t.dopo);
  if (!digest) co_return EsitoDellaRivendicazione{Tipo::Transitoria, client_error_from_api(digest.error())};
  // A digest equal to ours means the lost answer was an acceptance. A different one means another
  // commit opened that epoch, and the 409 stands.
  if (*digest == to_hex(crypto::sha256(*dopo))) co_return EsitoDellaRivendicazione{};
  co_return outcome;
}

boost::asio::awaitable<std::expected<Atterraggio, ClientError>> claim_transition(Engine& engine,
                                                                                 MlsParticipant& participant,
                                                                                 Transizione& t) {
  auto outcome = co_await claim_epoch_change(engine, t);
  // Only a network failure leaves it open whether the claim arrived; other transient outcomes go
  // straight to the release below.
  if (outcome.tipo == Tipo::Transitoria && outcome.errore->codice() == Codice::rete) {
    outcome = co_await claim_resolving_conflict(engine, t);
  }
  switch (outcome.tipo) {
    case Tipo::Accettata: co_return resume_commit(engine, t, &participant);
    case Tipo::Rifiutata:
      // A refused change must not stay recorded, or it would block the next commit from this
      // epoch. If the removal itself fails, that error is returned in place of the refusal.
      QV_CO_TRY_VOID(remove_transizione(engine, t));
      co_return std::unexpected(*outcome.errore);
    case Tipo::Transitoria: break;
  }
  // The record stays stored and is only let go, so the claim can be taken up again later.
  release_transizione(engine, t);
  co_return std::unexpected(*outcome.errore);
}

}  // namespace qv::client::gruppi

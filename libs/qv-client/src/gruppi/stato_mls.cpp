/*
 * Keeps the in-memory MLS participant and its stored row in step when several processes write that
 * row. Opening restores the row or creates it, and remembers the sealed blob and parsed state as
 * the base. Each save turns the participant into a snapshot and swaps it in if the row still
 * equals the base blob; otherwise the difference from the base is merged into the newer row and
 * tried again. The base moves only after a successful write, so it stands for the last row this
 * process read or wrote.
 */
#include "gruppi/stato_mls.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/mls/delta.hpp"
#include "gruppi/mls/legame.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "annotatore.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client::gruppi {
namespace {

// A merge that keeps meeting a newer row gives up after this many attempts in a row.
constexpr int kTentativiDiFusione = 8;

ClientError layer_error(const mls::GroupLayerError& e) { return mls::to_client_error(e); }

std::expected<std::string, ClientError> state_text(const protocol::ParticipantState& state) {
  const SecretBytes text = protocol::serialize_participant_state(state);
  return std::string(text.begin(), text.end());
}

std::expected<protocol::ParticipantState, ClientError> parse_state(std::string_view text) {
  auto parsed = protocol::parse_participant_state(as_bytes(text));
  if (!parsed) return std::unexpected(errore<Codice::gruppo>(parsed.error().text()));
  return std::move(*parsed);
}

// Illeggibile leaves the switch for the shared text at the end, which is the one that carries the
// detail.
ClientError refusal_error(const mls::DeltaApplyError& e) {
  switch (e.kind) {
    case mls::DeltaApplyError::Kind::Conflitti:
      return errore<Codice::gruppo>(fmt::format("lo stato MLS e' cambiato in un altro processo negli stessi punti: {}",
                                fmt::join(e.conflicts, ", ")));
    case mls::DeltaApplyError::Kind::AltroPartecipante: return errore<Codice::gruppo>("lo stato MLS appartiene a un altro partecipante");
    case mls::DeltaApplyError::Kind::Illeggibile: break;
  }
  return errore<Codice::gruppo>("lo stato MLS trovato non si legge: " + e.detail);
}

std::size_t groups_touched(const protocol::Delta& delta) { return delta.gruppi.size(); }

// The groups both processes changed; the loose entries only when no group is among them.
EsitoDelSalvataggio conflict_of(const protocol::Delta& delta, const mls::DeltaApplyError& refusal) {
  const auto groups = mls::delta_group_ids(delta);
  EsitoDelSalvataggio out;
  for (const auto& id : refusal.conflicts) {
    if (std::find(groups.begin(), groups.end(), id) != groups.end()) out.conflitti.push_back(id);
  }
  // An empty list means "written" to scritto(), so the refusal's own entries are used when none is
  // a group of the delta. With groups g1 and g2 in the delta, conflicts g1 and x give g1 alone,
  // while x alone gives x.
  if (out.conflitti.empty()) out.conflitti = refusal.conflicts;
  return out;
}

// The row written as `state`, adopted when asked; the base moves to it.
std::expected<void, ClientError> take_written(MlsParticipant& participant, Bytes& base_blob,
                                              protocol::ParticipantState& base_state, Bytes blob,
                                              const protocol::ParticipantState& state, bool adopt) {
  // Adoption comes before the base moves: if it fails, the base keeps the older blob, and the next
  // save finds the row changed and goes through the merge.
  if (adopt) {
    if (auto adopted = mls::participant_adopt_state(participant.participant(), state); !adopted) {
      return std::unexpected(layer_error(adopted.error()));
    }
  }
  base_blob = std::move(blob);
  base_state = state;
  return {};
}

}  // namespace

MlsParticipant::MlsParticipant(std::unique_ptr<mls::Participant> participant, Bytes base_blob,
                               protocol::ParticipantState base_state)
    : participant_(std::move(participant)), base_blob_(std::move(base_blob)), base_state_(std::move(base_state)) {}

ClientError mls_state_conflict_error(const EsitoDelSalvataggio& esito) {
  return errore<Codice::gruppo>(fmt::format("lo stato MLS e' cambiato in un altro processo negli stessi gruppi ({})", esito.conflitti.size()));
}

// The blob must be the sealed form of this same text, because it becomes the expected value of the
// next compare-and-swap. The participant is built from the state before the state is moved into
// the base.
std::expected<std::unique_ptr<MlsParticipant>, ClientError> restore_mls_state(std::string_view text, Bytes blob) {
  auto state = parse_state(text);
  if (!state) return std::unexpected(state.error());
  auto participant = mls::participant_from_state(*state);
  if (!participant) return std::unexpected(layer_error(participant.error()));
  return std::make_unique<MlsParticipant>(std::move(*participant), std::move(blob), std::move(*state));
}

std::expected<std::unique_ptr<MlsParticipant>, ClientError> participant_state_open(Engine& engine) {
  auto identity = load_own_identity(engine);
  if (!identity) return std::unexpected(identity.error());
  const std::string label = protocol::placeholder_username_for_address(identity->address);

  auto store = engine.store.lock();
  auto read = client_result(store::mls_state_get(*store));
  if (!read) return std::unexpected(read.error());
  // A stored row wins; the credential and signer below are made only when there is none.
  if (*read) return restore_mls_state((*read)->text, std::move((*read)->sealed));

  auto device = client_result(store::device_id_get(*store));
  if (!device) return std::unexpected(device.error());
  auto access_key = client_result(store::access_key_get_or_create(*store));
  if (!access_key) return std::unexpected(access_key.error());
  std::optional<std::string> display;
  if (auto profilo = store::load_profilo(*store)) display = profilo->nome_mostrato;

  protocol::MemberRef credential;
  credential.address = identity->address;
  credential.device = *device;
  credential.identity = protocol::identity_public_keys(identity->keys);
  credential.access_key = to_hex(*access_key);
  credential.role = protocol::MemberRole::Device;
  credential.label = label;
  credential.display = std::move(display);
  auto signer = mls::Signer::generate();
  // The transcript takes the credential and the new leaf key, so both must be in place before the
  // identity key signs. This binds the leaf's signer to the account identity; another signer would
  // need a new signature.
  credential.legame = to_hex(crypto::ed25519_sign(identity->keys.signing_seed,
                                                  mls::legame_foglia_transcript(credential, signer.public_key)));

  auto created = std::make_unique<mls::Participant>(std::move(credential), std::move(signer));
  auto snapshot = mls::participant_storage_snapshot(*created);
  if (!snapshot) return std::unexpected(layer_error(snapshot.error()));
  auto text = state_text(*snapshot);
  if (!text) return std::unexpected(text.error());
  // With no expected blob the put succeeds only while no row exists. On success it gives back the
  // sealed bytes, which become the base; an empty result means that a row was already there.
  auto inserted = client_result(store::mls_state_put(*store, as_bytes(*text), std::nullopt));
  if (!inserted) return std::unexpected(inserted.error());
  if (*inserted) return std::make_unique<MlsParticipant>(std::move(created), std::move(**inserted), std::move(*snapshot));

  // Another process created the row in between: its participant is the one.
  auto again = client_result(store::mls_state_get(*store));
  if (!again) return std::unexpected(again.error());
  if (!*again) return std::unexpected(errore<Codice::gruppo>("lo stato MLS appena creato da un altro processo non c'e'"));
  return restore_mls_state((*again)->text, std::move((*again)->sealed));
}

// The snapshot comes from the participant itself, so a direct write has nothing to adopt. A
// conflict comes back as a value with its ids, not as an error, and the caller has to check
// scritto().
std::expected<EsitoDelSalvataggio, ClientError> save_mls_state(store::Store& store, MlsParticipant& participant,
                                                               bool forced) {
  auto snapshot = mls::participant_storage_snapshot(participant.participant());
  if (!snapshot) return std::unexpected(layer_error(snapshot.error()));
  return write_mls_state_cas(store, participant, *snapshot, forced, false);
}

// Takes the store mutex itself; a caller that already holds it, for example inside a larger write,
// uses save_mls_state.
std::expected<EsitoDelSalvataggio, ClientError> save_mls_state_locked(Engine& engine, MlsParticipant& participant,
                                                                      bool forced) {
  auto store = engine.store.lock();
  return save_mls_state(*store, participant, forced);
}

std::expected<void, ClientError> save_mls_state_or_conflict(Engine& engine, MlsParticipant& participant) {
  auto saved = save_mls_state_locked(engine, participant, false);
  if (!saved) return std::unexpected(saved.error());
  if (!saved->scritto()) return std::unexpected(mls_state_conflict_error(*saved));
  return {};
}

// Runs from start to end under the participant's base lock, so two saves in this process cannot
// both start from the same base. That mutex is not recursive: nothing called in here may use
// with_base again, which is why take_written receives the base by reference.
std::expected<EsitoDelSalvataggio, ClientError> write_mls_state_cas(store::Store& store, MlsParticipant& participant,
                                                                    const protocol::ParticipantState& state,
                                                                    bool forced, bool adopt) {
  return participant.with_base([&](Bytes& base_blob, protocol::ParticipantState& base_state)
                                   -> std::expected<EsitoDelSalvataggio, ClientError> {
    auto text = state_text(state);
    if (!text) return std::unexpected(text.error());
    auto written = client_result(store::mls_state_put(store, as_bytes(*text), base_blob));
    if (!written) return std::unexpected(written.error());
    if (*written) {
      if (auto taken = take_written(participant, base_blob, base_state, std::move(**written), state, adopt); !taken) {
        return std::unexpected(taken.error());
      }
      return EsitoDelSalvataggio{};
    }

    // Another process wrote in between: this process's change, merged into what it wrote.
    auto delta = mls::participant_state_delta(state, base_state);
    if (!delta) return std::unexpected(layer_error(delta.error()));
    for (int attempt = 0; attempt < kTentativiDiFusione; ++attempt) {
      auto read = client_result(store::mls_state_get(store));
      if (!read) return std::unexpected(read.error());
      if (!*read) return std::unexpected(errore<Codice::gruppo>("lo stato MLS e' stato tolto da un altro processo"));
      auto current = parse_state((*read)->text);
      if (!current) return std::unexpected(current.error());
      auto merged = mls::participant_state_apply_delta(*current, *delta, forced);
      if (!merged) {
        // Nothing has been written and the base has not moved, so the caller still holds its own
        // change and decides what to do with it.
        if (merged.error().kind == mls::DeltaApplyError::Kind::Conflitti) return conflict_of(*delta, merged.error());
        return std::unexpected(refusal_error(merged.error()));
      }
      auto merged_text = state_text(*merged);
      if (!merged_text) return std::unexpected(merged_text.error());
      // The expected value is the blob read in this attempt, not the base, which is already known
      // to be out of date. An empty result means that yet another write came first, and the next
      // attempt reads the row again.
      auto put = client_result(store::mls_state_put(store, as_bytes(*merged_text), (*read)->sealed));
      if (!put) return std::unexpected(put.error());
      if (!*put) continue;
      Annotatore{"qv_client::stato_mls"}(esecuzione::Livello::Info, "stato MLS fuso con cio' che un altro processo aveva scritto",
                                         {{"gruppi", std::to_string(groups_touched(*delta))}});
      // Adopted whatever `adopt` says: the merged state also holds the other process's changes,
      // which the participant in memory does not have yet.
      if (auto taken = take_written(participant, base_blob, base_state, std::move(**put), *merged, true); !taken) {
        return std::unexpected(taken.error());
      }
      return EsitoDelSalvataggio{};
    }
    // Reached when each of the eight attempts lost the race; the row then holds the other writers'
    // state, without this change.
    return std::unexpected(errore<Codice::gruppo>("lo stato MLS continua a cambiare in un altro processo"));
  });
}

// The delta is applied to the base state, not to the live participant, and the result is written
// with adoption on so that the participant takes it over. The merge must leave with_base before
// the write starts, because write_mls_state_cas takes the same lock. If the row moved meanwhile,
// the write merges once more.
std::expected<EsitoDelSalvataggio, ClientError> apply_mls_delta(store::Store& store, MlsParticipant& participant,
                                                                const protocol::Delta& delta) {
  auto merged = participant.with_base([&](Bytes&, protocol::ParticipantState& base_state) {
    return mls::participant_state_apply_delta(base_state, delta, true);
  });
  if (!merged) {
    if (merged.error().kind == mls::DeltaApplyError::Kind::Conflitti) return conflict_of(delta, merged.error());
    return std::unexpected(refusal_error(merged.error()));
  }
  return write_mls_state_cas(store, participant, *merged, true, true);
}

}  // namespace qv::client::gruppi

/*
 * Builds and verifies the chain of signed acts that records an account's key changes.
 * catena_partenza makes the starting state from the address and first key; apply_chain_act moves
 * it forward one act at a time, each naming the hash of the one before;
 * check_chain_against_registry replays the whole chain and compares its keys with the registry's.
 * Making and verifying share catena_act_body and catena_firma_transcript, so a change to either
 * layout invalidates existing signatures. The state holds a current key and a reserve, and the
 * kind of act decides which of them has to sign.
 */
#include "qv/protocol/fiducia/catena.hpp"

#include <algorithm>
#include <limits>

#include "uno_a_uno/identity_bytes.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/signature.hpp"
#include "comune/transcript_writer.hpp"

namespace qv::protocol {
namespace {

// 72 hours: 72 times 3,600,000 ms.
constexpr std::uint64_t kMaturazioneMs = 259'200'000;
// The role is part of the signed bytes, so a signature made in one role doesn't verify in another.
// Changing a value breaks the signatures made with it.
constexpr std::uint8_t kRuoloChiavePrima = 1;
constexpr std::uint8_t kRuoloRiservaPrima = 2;
constexpr std::uint8_t kRuoloChiave = 3;
constexpr std::uint8_t kRuoloRiserva = 4;

std::unexpected<ProtocolError> refuse(std::string_view detail) {
  return std::unexpected(ProtocolError::catena_account(detail));
}

bool contains(const std::vector<Key32>& keys, const Key32& key) { return std::ranges::find(keys, key) != keys.end(); }

// Stops at the maximum instead of wrapping: with b = 10, an a of max - 5 gives max. A wrapped sum
// would turn a future limit into one long past.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

Sig64 sign_role(const SecretKey32& key, std::uint8_t role, ByteView body) {
  return crypto::ed25519_sign(key, catena_firma_transcript(role, body));
}

}  // namespace

// The signatures stay out of the body, since they are made over it; catena_act_hash therefore
// doesn't cover them either. The order of the parts belongs to the format.
Bytes catena_act_body(const AttoCatena& act) {
  FramedTranscript t("morvane/v1/catena-account/atto");
  t.text(address_to_text(act.address)).u64(act.numero).text(act.precedente).u8(act.specie);
  t.part(identity_bytes(act.chiave)).part(act.riserva).u64(act.at_ms);
  return t.finish();
}

Digest32 catena_act_hash(const AttoCatena& act) {
  constexpr std::string_view kLabel = "morvane/v1/catena-account/hash";
  return crypto::sha256_of_parts({as_bytes(kLabel), catena_act_body(act)});
}

Bytes catena_firma_transcript(std::uint8_t role, ByteView body) {
  FramedTranscript t("morvane/v1/catena-account/firma");
  t.u8(role).part(body);
  return t.finish();
}

// Only builds and signs; whether the act fits the chain is settled by apply_chain_act. A null
// key_before or reserve_before leaves that signature absent, as an arming act or a renewal without
// the sheet requires; a rotation needs both, a plain renewal only the reserve.
AttoCatena make_chain_act(const IdentityAddress& address, std::uint64_t numero, const Digest32& previous_head,
                          SpecieAtto specie, const IdentityPublic& chiave, std::uint64_t at_ms,
                          const SecretKey32* key_before, const SecretKey32* reserve_before,
                          const SecretKey32& act_key, const SecretKey32& new_reserve) {
  AttoCatena act;
  act.address = address;
  act.numero = numero;
  act.precedente = to_hex(previous_head);
  act.specie = static_cast<std::uint8_t>(specie);
  act.chiave = chiave;
  act.riserva = crypto::ed25519_public_from_seed(new_reserve);
  act.at_ms = at_ms;
  const Bytes body = catena_act_body(act);
  if (key_before) act.firma_chiave_prima = sign_role(*key_before, kRuoloChiavePrima, body);
  if (reserve_before) act.firma_riserva_prima = sign_role(*reserve_before, kRuoloRiservaPrima, body);
  act.firma_chiave = sign_role(act_key, kRuoloChiave, body);
  act.firma_riserva = sign_role(new_reserve, kRuoloRiserva, body);
  return act;
}

// The starting head depends on the address and first key, so an act made for another account or
// key doesn't link to it. The first key counts as used at once, so it can't come back as a
// reserve.
StatoCatena catena_partenza(const IdentityAddress& address, const Key32& first_key) {
  constexpr std::string_view kLabel = "morvane/v1/catena-account/partenza";
  StatoCatena state;
  state.address = address;
  state.head = crypto::sha256_of_parts({as_bytes(kLabel), as_bytes(address_to_text(address)), first_key});
  state.current_key = first_key;
  state.key_history = {first_key};
  state.used_keys = {first_key};
  return state;
}

std::expected<void, ProtocolError> verify_act_signature(const Key32& key, std::uint8_t role, ByteView body,
                                                        const std::optional<Sig64>& signature,
                                                        std::string_view when_absent) {
  if (!signature) return refuse(when_absent);
  if (!crypto::verify_signature(key, catena_firma_transcript(role, body), *signature)) {
    return refuse("una firma dell'atto non verifica");
  }
  return {};
}

// The checks work on local copies, and state is written only after the last signature passes, so a
// refused act leaves it unchanged.
std::expected<void, ProtocolError> apply_chain_act(StatoCatena& state, const AttoCatena& act, std::uint64_t now_ms) {
  if (state.act_hashes.size() >= kMaxAttiCatena) return refuse("catena troppo lunga");
  if (act.address != state.address) return refuse("l'atto e di un altro account");
  if (act.numero != state.count) return refuse("l'atto non ha il numero che segue");
  if (act.precedente != to_hex(state.head)) return refuse("l'atto non nomina quello che lo precede");
  if (act.at_ms < state.last_ms) return refuse("l'atto e datato prima di quello che lo precede");
  // Maturity is measured on the acts' own dates, so an act dated ahead would mature a
  // renewal without the sheet at once.
  if (act.at_ms > saturating_add(now_ms, kAnticipoAmmessoMs)) return refuse("l'atto e datato nel futuro");
  const Bytes body = catena_act_body(act);
  const Key32& key = act.chiave.verifying;
  if (key == act.riserva) return refuse("la riserva coincide con la chiave dell'account");
  // used_keys holds account keys and reserves alike, so a key that served in one part can't be
  // brought in again for either.
  if (contains(state.used_keys, act.riserva)) return refuse("la riserva e gia stata usata");

  Key32 reserve = state.reserve;
  bool armed = state.armed;
  std::optional<RinnovoInAttesa> pending = state.pending;
  // A waiting reserve takes over by the date of the next act, not by the clock. Renewed at
  // 1,000,000, it is due at 260,200,000: an act dated 260,199,999 still faces the old reserve, one
  // dated 260,200,000 the new one. Until such an act arrives, state keeps the entry as pending.
  if (pending && act.at_ms >= pending->da_ms) {
    reserve = pending->riserva;
    armed = true;
    pending.reset();
  }

  switch (static_cast<SpecieAtto>(act.specie)) {
    case SpecieAtto::Rotazione:
    case SpecieAtto::Rinnovo:
      if (!armed) return refuse("un account non armato non puo ruotare ne rinnovare");
      // The signer is the reserve chosen above, which may be the one that has just matured.
      QV_TRY_VOID(verify_act_signature(reserve, kRuoloRiservaPrima, body, act.firma_riserva_prima,
                                       "manca la firma della riserva"));
      if (act.specie == static_cast<std::uint8_t>(SpecieAtto::Rotazione)) {
        if (key == state.current_key || contains(state.used_keys, key)) {
          return refuse("la rotazione deve portare una chiave mai usata");
        }
        QV_TRY_VOID(verify_act_signature(state.current_key, kRuoloChiavePrima, body, act.firma_chiave_prima,
                                         "manca la firma della chiave di prima"));
      } else {
        if (key != state.current_key) return refuse("il rinnovo cambia la chiave");
        // The key doesn't change here, so its holder already signs through firma_chiave and a
        // second signature has no role.
        if (act.firma_chiave_prima) return refuse("il rinnovo porta firme che non gli spettano");
      }
      // An act signed by the reserve also cancels a renewal that is still waiting.
      pending.reset();
      break;
    case SpecieAtto::Armamento:
      if (act.numero != 0 || armed) return refuse("l'armamento e solo il primo atto");
      if (key != state.current_key) return refuse("l'armamento cambia la chiave");
      if (act.firma_chiave_prima || act.firma_riserva_prima) {
        return refuse("l'armamento porta firme che non gli spettano");
      }
      pending.reset();
      break;
    case SpecieAtto::RinnovoSenzaFoglio:
      if (!armed) return refuse("un account non armato non puo rinnovare");
      if (key != state.current_key) return refuse("il rinnovo cambia la chiave");
      if (act.firma_chiave_prima || act.firma_riserva_prima) {
        return refuse("il rinnovo senza foglio porta firme che non gli spettano");
      }
      // Only an immature renewal can be left here, since a matured one was cleared above.
      if (pending) return refuse("c'e gia un rinnovo senza foglio in attesa");
      // The new reserve only waits; the old one stays in force, so its holder has the 72 hours to
      // answer with a rotation or a renewal.
      pending = RinnovoInAttesa{act.riserva, saturating_add(act.at_ms, kMaturazioneMs)};
      break;
    default:
      return refuse("specie di atto sconosciuta");
  }

  // Whatever the kind, the act's key and the new reserve both sign, which proves that their
  // private halves were at hand when the act was made.
  QV_TRY_VOID(verify_act_signature(key, kRuoloChiave, body, act.firma_chiave, {}));
  QV_TRY_VOID(verify_act_signature(act.riserva, kRuoloRiserva, body, act.firma_riserva, {}));

  state.armed = true;
  // A renewal without the sheet keeps the reserve in force, including one that matured during this
  // call; the other kinds install the new one immediately.
  state.reserve = act.specie == static_cast<std::uint8_t>(SpecieAtto::RinnovoSenzaFoglio) ? reserve : act.riserva;
  state.pending = pending;
  // Only a rotation gets here with a different key, so key_history lists the first key and then
  // one key per rotation, the form check_chain_against_registry compares.
  if (key != state.current_key) {
    state.key_history.push_back(key);
    state.used_keys.push_back(key);
  }
  // Recorded even while the reserve is only waiting, so one whose renewal gets cancelled can't be
  // offered again.
  state.used_keys.push_back(act.riserva);
  state.current_key = key;
  state.last_identity = act.chiave;
  state.count += 1;
  state.head = catena_act_hash(act);
  state.last_ms = act.at_ms;
  state.act_hashes.push_back(state.head);
  return {};
}

// An empty span is accepted and gives the starting state; otherwise the first refused act ends the
// replay.
std::expected<StatoCatena, ProtocolError> verify_account_chain(const IdentityAddress& address, const Key32& first_key,
                                                               std::span<const AttoCatena> acts, std::uint64_t now_ms) {
  // An overlong chain is turned away before any signature is verified.
  if (acts.size() > kMaxAttiCatena) return refuse("catena troppo lunga");
  StatoCatena state = catena_partenza(address, first_key);
  for (const auto& act : acts) QV_TRY_VOID(apply_chain_act(state, act, now_ms));
  return state;
}

// The registry's first key is the chain's starting point, so the acts have to link back to it.
std::expected<StatoCatena, ProtocolError> check_chain_against_registry(const IdentityAddress& address,
                                                                       std::span<const Key32> history,
                                                                       std::span<const AttoCatena> acts,
                                                                       std::uint64_t now_ms) {
  if (history.empty()) return refuse("la storia del registro e vuota");
  QV_TRY(auto state, verify_account_chain(address, history.front(), acts, now_ms));
  // Runs of the same key collapse, because renewals leave the key as it is: A, A, B becomes A, B.
  // A history of A, B, A stays three long and can't match, since a rotation doesn't return to a
  // used key.
  std::vector<Key32> reduced;
  for (const auto& key : history) {
    if (reduced.empty() || reduced.back() != key) reduced.push_back(key);
  }
  // Surplus keys get their own message, as with a registry of A, B, C against a chain of A, B. A
  // shorter or differing history fails the next test.
  if (reduced.size() > state.key_history.size()) {
    return refuse("la chiave dell'account e cambiata nel registro senza un atto che lo autorizzi");
  }
  if (reduced != state.key_history) return refuse("le chiavi del registro non sono quelle della catena");
  return state;
}

}  // namespace qv::protocol

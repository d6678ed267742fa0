// What the store reads back after opening its sealed blobs: one-to-one sessions and their
// ratchets, drafts, discretion settings and the small registers. The first byte chooses the
// record. Every record that reads writes text that reads back the same, and a session or
// ratchet rebuilds its live state or is refused. Only the records' readers are linked, not
// the store itself, to keep the fuzz build small.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "people.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/protocol/uno_a_uno/ratchet_snapshot.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/test/one_to_one_session.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/messaggi/eliminazioni.hpp"
#include "qv/store/account/passaggio.hpp"
#include "qv/store/messaggi/registro_chiamate.hpp"
#include "qv/store/account/scarto.hpp"
#include "round_trip.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;
using qv::test::session_on;
using fuzz::check_round_trip;

// Turns one fuzz input into one stored record: the entry point takes the first byte modulo
// kRecords and hands the rest as text to the matching reader, where check_round_trip does the
// shared work. Sessions and ratchets then go a step further, into live state and back out again.
// The seeds come from the other direction: Sessions runs a real exchange, and its state is written
// as JSON under the same selector values, so reordering the enumerators changes what an existing
// corpus file means.
enum Record : std::uint8_t { kSession, kRatchet, kDraft, kDiscretion, kRegisters, kRecords };
// Fixed rather than read from the clock, so the same input is pruned against the same time on each
// run and a crash can be replayed.
constexpr std::uint64_t kNowMs = 1'800'000'000'000;

void read_session(std::string_view text) {
  auto snapshot = check_round_trip<SessionSnapshot>(text);
  if (!snapshot) return;
  // The clone is compared through its JSON, so a field lost in cloning shows here if the writer
  // puts it in the text.
  if (json::to_json(clone_session_snapshot(*snapshot)) != json::to_json(*snapshot)) std::abort();
  // A refusal to rebuild is a valid end. A session that does rebuild must also survive being
  // written, though the result is not compared.
  if (auto session = session_from_stored(*snapshot)) (void)session_to_stored(*session);
  (void)prune_skipped_keys(snapshot->ratchet, kNowMs);
}

void read_ratchet(std::string_view text) {
  auto snapshot = check_round_trip<RatchetSnapshot>(text);
  if (!snapshot) return;
  if (auto state = ratchet_from_snapshot(*snapshot)) {
    // A state accepted once must give a snapshot that is accepted again. Only acceptance is
    // checked, not that the two states are equal.
    if (!ratchet_from_snapshot(ratchet_to_snapshot(*state))) std::abort();
  }
  (void)prune_skipped_keys(*snapshot, kNowMs);
}

void read_registers(std::string_view text) {
  check_round_trip<store::FinestraDelloScarto>(text);
  check_round_trip<store::EliminazioneRimandata>(text);
  check_round_trip<store::ChiamataDiGruppoEntrata>(text);
  check_round_trip<store::PropostaMessaDaParte>(text);
  check_round_trip<store::StatoPassaggio>(text);
  check_round_trip<store::VociDiGruppo>(text);
  check_round_trip<store::DiscrezioniLocali>(text);
}

// Both ends of a session after one message each way, with a skipped key on one of them.
struct Sessions {
  OneToOneSession sender;
  OneToOneSession receiver;

  Sessions() {
    SeededRandom rng(12);
    const SecretKey32 root = fuzz::key_of("root");
    const SecretKey32 prekey = fuzz::key_of("prekey");
    // The initiator gets the public half of the prekey and the responder the secret half, over the
    // same root; if the halves did not match, the decryption below would fail and abort.
    sender = session_on(ratchet_init_initiator(root, Bytes{1, 2}, crypto::x25519_public(prekey), rng).value(),
                        franking_key_from_root(root));
    receiver = session_on(ratchet_init_responder(root, Bytes{1, 2}, prekey, rng), franking_key_from_root(root));
    for (auto* s : {&sender, &receiver}) {
      s->peer = fuzz::address_of(s == &sender ? 2 : 1);
      s->self_address = fuzz::address_of(s == &sender ? 1 : 2);
    }
    (void)ratchet_encrypt(sender.ratchet, as_bytes("perso"), {});
    // The first ciphertext was thrown away, so to decrypt this one the receiver has to step over
    // the missing message and keep its key as skipped.
    auto second = ratchet_encrypt(sender.ratchet, as_bytes("arrivato"), {}).value();
    if (!ratchet_decrypt(receiver.ratchet, second, {}, rng)) std::abort();
    keep_losing_session(sender, receiver);
  }
};

Bytes text_seed(Record record, const std::string& text) { return fuzz::seed_with(record, as_bytes(text)); }

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const Sessions sessions;
  Discrezione discretion;
  discretion.nascosta = true;
  discretion.anteprima = 1;
  discretion.orari = {{0x1F, 22 * 60, 7 * 60}};
  discretion.luoghi = {2};
  discretion.at_ms = 5;
  discretion.extra.emplace("futuro", json::Value{std::uint64_t{1}});
  store::DiscrezioniLocali locali;
  locali.extra.emplace("epoca_codice", json::Value{std::uint64_t{3}});
  const store::VociDiGruppo calls{2, {VoceDiGruppo{1, "ab", "c1", 1000, true, 30, true, false, true}}};
  // The ratchet seed comes from the receiver, the end with the skipped key, which gives
  // prune_skipped_keys something to examine.
  return {
      text_seed(kSession, json::to_json(session_to_stored(sessions.sender))),
      text_seed(kSession, json::to_json(session_to_stored(sessions.receiver))),
      text_seed(kRatchet, json::to_json(ratchet_to_snapshot(sessions.receiver.ratchet))),
      text_seed(kDraft, json::to_json(store::SealedDraft{address_to_text(address_of(2)), "a domani"})),
      text_seed(kDiscretion, json::to_json(discretion)),
      text_seed(kRegisters, json::to_json(locali)),
      text_seed(kRegisters, json::to_json(store::FinestraDelloScarto{1000, -20, 15, std::nullopt})),
      text_seed(kRegisters, json::to_json(store::EliminazioneRimandata{4, "anna", "u1", true})),
      text_seed(kRegisters, json::to_json(store::PropostaMessaDaParte{"p", "c", "dati", 9})),
      text_seed(kRegisters, json::to_json(store::StatoPassaggio{store::PassaggioInConsegna{77}})),
      text_seed(kRegisters, json::to_json(calls)),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // On an empty input data[0] would be out of bounds and size - 1 would wrap to a huge length.
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  const auto text = as_text(rest);
  switch (data[0] % kRecords) {
    case kSession: read_session(text); break;
    case kRatchet: read_ratchet(text); break;
    case kDraft: check_round_trip<store::SealedDraft>(text); break;
    case kDiscretion: check_round_trip<Discrezione>(text); break;
    // The modulo leaves 0 to 4, so only kRegisters gets here: byte 9 gives 9 % 5 = 4.
    default: read_registers(text); break;
  }
  return 0;
}

// What the store reads back from its own rows and meta values, which a damaged or altered file
// may hold anything in. The first byte chooses the reader:
// - a conversation's discretion record, read tolerantly and repaired where it can be: a record
//   read writes text that reads back to the same record;
// - the slots of every conversation's records: the slots that read are written again and read
//   back to the same;
// - the attempt counter of an item that keeps failing: a counter that reads is the same once
//   written again;
// - who made a reaction or vote, joined in front of its value: a split joins back to the same
//   bytes;
// - a contact the migration gives a placeholder name: the contact it writes has the placeholder
//   of its address and is left alone by a second run;
// - the account's identity: one that reads has keys that match its seeds, and written again it
//   reads back to the same address, name and keys;
// - the note of a file cut in its seal, as the start reads it back from the store's meta values:
//   a note that reads is written again and read back to the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv/crypto/cursor.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/allegati/file_in_sigillo.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/base/migrazioni.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/messaggi/buste_viste.hpp"
#include "people.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;

enum Reader : std::uint8_t { kDiscretion, kSlots, kCounter, kWhoAndValue, kPlaceholder, kIdentity, kSeal, kReaders };

void read_discretion(std::string_view text) {
  auto record = store::discrezione_from_text(text);
  if (!record) return;
  if (auto written = store::discrezione_to_json(*record)) {
    auto again = store::discrezione_from_text(*written);
    if (!again || !(*again == *record)) std::abort();
  }
}

void read_slots(ByteView bytes) {
  auto locali = store::locali_decode(bytes);
  if (!locali || !locali->illeggibili.empty()) return;
  if (auto written = store::locali_encode(*locali)) {
    auto again = store::locali_decode(*written);
    if (!again || !(*again == *locali)) std::abort();
  }
}

void read_counter(ByteView bytes) {
  auto counter = store::tentativi_from_value(bytes);
  if (!counter) return;
  ByteWriter out;
  out.u32_be(counter->attempts).u64_be(counter->first_ms);
  if (store::tentativi_from_value(out.view()) != counter) std::abort();
}

void read_who_and_value(ByteView bytes) {
  auto split = store::split_len16_prefixed(bytes);
  if (!split) return;
  const Bytes joined = store::join_len16_prefixed(as_bytes(split->first), split->second);
  if (!std::ranges::equal(joined, bytes)) std::abort();
}

void read_placeholder(ByteView bytes) {
  auto widened = store::widen_placeholder_contact(bytes);
  if (!widened) return;
  auto contact = protocol::json::from_json<protocol::Contact>(*widened);
  if (contact && contact->username != protocol::placeholder_username_for_address(contact->address)) std::abort();
  if (store::widen_placeholder_contact(as_bytes(*widened))) std::abort();
}

bool same_keys(const protocol::IdentityKeyPair& a, const protocol::IdentityKeyPair& b) {
  return std::ranges::equal(a.signing_seed.view(), b.signing_seed.view()) && a.verifying == b.verifying &&
         std::ranges::equal(a.dh_secret.view(), b.dh_secret.view());
}

void read_identity(ByteView bytes) {
  auto identity = store::stored_identity_decode(bytes);
  if (!identity) return;
  auto derived = protocol::identity_keys_from_seeds(identity->keys.signing_seed.view(), identity->keys.dh_secret.view());
  if (!derived || !same_keys(*derived, identity->keys)) std::abort();
  auto written = store::stored_identity_encode(identity->address, identity->username, identity->keys.signing_seed,
                                               identity->keys.dh_secret);
  if (!written) std::abort();
  auto again = store::stored_identity_decode(ByteView(written->data(), written->size()));
  if (!again || !(again->address == identity->address) || again->username != identity->username ||
      !same_keys(again->keys, identity->keys))
    std::abort();
}

store::Store& memory_store() {
  static store::Store s = [] {
    Key32 k;
    k.fill(3);
    auto opened = store::store_open_in_memory(SecretKey32(k));
    if (!opened) std::abort();
    return std::move(*opened);
  }();
  return s;
}

void read_seal_note(ByteView note) {
  auto& s = memory_store();
  if (!store::meta_put(s, "sigillo:a1", note)) std::abort();
  auto letti = store::files_in_sigillo(s);
  if (!letti || letti->size() > 1) std::abort();
  if (letti->size() == 1) {
    const auto [id, file] = letti->front();
    if (id != "a1" || !store::file_in_sigillo_put(s, id, file)) std::abort();
    auto di_nuovo = store::files_in_sigillo(s);
    if (!di_nuovo || di_nuovo->size() != 1 || di_nuovo->front().second != file) std::abort();
  }
  if (!store::file_in_sigillo_delete(s, "a1")) std::abort();
}

}  // namespace

std::vector<qv::Bytes> qv::fuzz::seeds() {
  protocol::Discrezione hidden;
  hidden.nascosta = true;
  store::DiscrezioniLocali locali;
  locali.voci.emplace(std::string(64, 'a'), hidden);
  locali.voci.emplace(std::string(64, 'b'), protocol::Discrezione{});
  std::vector<Bytes> out;
  for (const auto& record : {protocol::Discrezione{}, hidden}) {
    if (auto text = store::discrezione_to_json(record)) out.push_back(seed_with(kDiscretion, as_bytes(*text)));
  }
  for (const auto& slots : {store::DiscrezioniLocali{}, locali}) {
    if (auto bytes = store::locali_encode(slots)) out.push_back(seed_with(kSlots, *bytes));
  }
  ByteWriter counter;
  counter.u32_be(3).u64_be(1'700'000'000'000);
  out.push_back(seed_with(kCounter, counter.view()));
  out.push_back(seed_with(kWhoAndValue, store::join_len16_prefixed(as_bytes("anna"), as_bytes("\u2764"))));
  protocol::Contact contact;
  contact.address = address_of(4);
  contact.username = "sconosciuto_abc";
  out.push_back(seed_with(kPlaceholder, as_bytes(protocol::json::to_json(contact))));
  contact.username = protocol::placeholder_username_for_address(contact.address);
  out.push_back(seed_with(kPlaceholder, as_bytes(protocol::json::to_json(contact))));
  const auto anna = fuzz::identity_of("anna");
  if (auto identity = store::stored_identity_encode(address_of(5), "anna", anna.signing_seed, anna.dh_secret))
    out.push_back(seed_with(kIdentity, ByteView(identity->data(), identity->size())));
  out.push_back(seed_with(kSeal, as_bytes(protocol::json::to_json(protocol::FileInSigillo{"bea", "/home/anna/foto.jpg", "image/jpeg", false}))));
  out.push_back(seed_with(kSeal, as_bytes(protocol::json::to_json(protocol::FileInSigillo{"g1", "../../x", "", true}))));
  out.push_back(seed_with(kSeal, as_bytes(R"({"destinazione":"bea","percorso":"a"})")));
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  switch (data[0] % kReaders) {
    case kDiscretion: read_discretion(as_text(rest)); break;
    case kSlots: read_slots(rest); break;
    case kCounter: read_counter(rest); break;
    case kWhoAndValue: read_who_and_value(rest); break;
    case kPlaceholder: read_placeholder(rest); break;
    case kIdentity: read_identity(rest); break;
    default: read_seal_note(rest); break;
  }
  return 0;
}

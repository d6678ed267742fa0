/*
 * Tests the per-chat records kept together in one meta value, "locali", from their JSON up to the
 * store calls that change them. The value is a run of 512-byte slots: a header, then entries made
 * of a 64-character key, a two-byte length, the JSON and zero padding. A save writes the whole
 * value with an entry for each live conversation, so its size depends on how many there are and
 * not on what is set. Entries that can't be used as they stand are repaired or set aside, but a
 * header that does not read fails the call.
 */
#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/log.hpp"
#include "righe_di_prova.hpp"

namespace qv::store {
namespace {

using protocol::Discrezione;
using protocol::FasciaOraria;
using test::must;
namespace json = protocol::json;

constexpr std::string_view kCarla = "realm:PUBLIC/aci:33333333-3333-4333-8333-333333333333";

constexpr std::string_view kDefaultJson =
    R"({"nascosta":false,"chat_bloccata":false,"nei_recenti":null,"anteprima":null,"tono":null,"orari":[],"luoghi":[],"senza_backup":false,"at_ms":0})";

// A record whose JSON is exactly `size` bytes, padded by a free key.
Discrezione of_size(std::size_t size) {
  // The record is measured with an empty string first, and "x" needs no escaping, so each one adds
  // a single byte. The default text of 142 bytes grows by 7 for the key, so 446 takes 297 of them.
  // A size below 149 would wrap the unsigned subtraction.
  Discrezione d;
  d.extra["z"] = json::Value{std::string()};
  auto base = json::to_json(d).size();
  d.extra["z"] = json::Value{std::string(size - base, 'x')};
  return d;
}

// Builds a slot by hand, so the expected bytes don't come from the encoder under test. The length
// is big-endian, and the outer % 512 keeps a full slot from growing by another 512 zeros. A key
// with the default record takes 64 + 2 + 142 = 208 bytes and gets 304 zeros; the header passes an
// empty head because it has no key.
Bytes slot(std::string_view head, std::string_view json_text) {
  Bytes out(head.begin(), head.end());
  out.push_back(static_cast<std::uint8_t>(json_text.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(json_text.size()));
  out.insert(out.end(), json_text.begin(), json_text.end());
  out.resize(out.size() + (512 - out.size() % 512) % 512, 0);
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Keys are 64 hex digits. This one sorts before kKeyB, which the slot order test relies on.
const std::string kKeyA(64, 'a');
const std::string kKeyB(64, 'b');

TEST(DiscrezioneJson, DefaultRecordIsTheFixedText) {
  auto text = must(discrezione_to_json(Discrezione{}));
  EXPECT_EQ(text, kDefaultJson);
  EXPECT_EQ(text.size(), 142u);
}

TEST(DiscrezioneJson, ValidityLimits) {
  struct Case {
    std::string name;
    Discrezione record;
    std::optional<StoreError> error;
  };
  auto bands = [](std::size_t n, std::uint16_t a_min) {
    Discrezione d;
    d.orari.assign(n, FasciaOraria{1, 0, a_min});
    return d;
  };
  Discrezione places;
  places.luoghi = {1, 2, 3, 4, 5};
  // The number of bands, their end and the size are each tried on both sides of the limit. 446
  // bytes are what a 512-byte slot has left after the 64-byte key and the two-byte length.
  std::vector<Case> cases = {
      {"four bands ending at 1439", bands(4, 1439), std::nullopt},
      {"five bands", bands(5, 10), StoreError::Kind::InvalidValue},
      {"a band ending at 1440", bands(1, 1440), StoreError::Kind::InvalidValue},
      {"five places", places, StoreError::Kind::InvalidValue},
      {"446 bytes", of_size(446), std::nullopt},
      {"447 bytes", of_size(447), StoreError::value_too_large(447)},
  };
  for (const auto& c : cases) {
    auto out = discrezione_to_json(c.record);
    if (c.error) {
      ASSERT_FALSE(out) << c.name;
      // The whole error is compared, so the byte count inside value_too_large is checked as well
      // as the kind.
      EXPECT_EQ(out.error(), *c.error) << c.name;
    } else {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a result that holds a value.
      EXPECT_TRUE(out) << c.name << ": " << out.error().text();
    }
  }
  EXPECT_EQ(StoreError::value_too_large(447).text(), "voce locale oltre la misura fissa (447 byte)");
}

TEST(DiscrezioneJson, TolerantReadingRepairs) {
  // The band with 2000 is dropped before the list is cut to four, which keeps 1, 3, 4 and 5;
  // cutting first would leave 1, 3 and 4. A record that needs repair also loses its free keys,
  // here "extra".
  auto repaired = discrezione_from_text(
      R"({"orari":[[1,0,10],[2,2000,10],[3,0,20],[4,0,30],[5,0,40],[6,0,50]],"luoghi":[1,2,3,4,5],"extra":1})");
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->orari, (std::vector<FasciaOraria>{{1, 0, 10}, {3, 0, 20}, {4, 0, 30}, {5, 0, 40}}));
  EXPECT_EQ(repaired->luoghi, (Bytes{1, 2, 3, 4}));
  EXPECT_TRUE(repaired->extra.empty());

  // A record within the limits keeps its free key, and blanks around the JSON do no harm.
  auto valid = discrezione_from_text(R"( {"nascosta":true,"mio":"x"} )");
  ASSERT_TRUE(valid);
  EXPECT_TRUE(valid->nascosta);
  EXPECT_EQ(valid->extra.size(), 1u);

  // Here the size alone is over the limit. Dropping the free keys makes the record fit again, and
  // nascosta survives.
  auto too_long = of_size(500);
  too_long.nascosta = true;
  auto trimmed = discrezione_from_text(json::to_json(too_long));
  ASSERT_TRUE(trimmed);
  EXPECT_TRUE(trimmed->extra.empty());
  EXPECT_TRUE(trimmed->nascosta);

  // Repair needs a JSON object to start from; an array or bare text is an error.
  EXPECT_FALSE(discrezione_from_text("[1,2,3]"));
  EXPECT_FALSE(discrezione_from_text("nascosta"));
}

TEST(LocaliForm, EncodesSlotsInKeyOrder) {
  DiscrezioniLocali locali;
  // B goes in first, so A before B in the expected bytes comes from the key order.
  locali.voci[kKeyB].nascosta = true;
  locali.voci[kKeyA] = {};
  auto encoded = must(locali_encode(locali));
  auto expected = join({slot("", R"({"versione":1})"), slot(kKeyA, kDefaultJson),
                        slot(kKeyB, must(discrezione_to_json(locali.voci[kKeyB])))});
  EXPECT_EQ(encoded, expected);
  EXPECT_EQ(must(locali_decode(encoded)), locali);
}

TEST(LocaliForm, EncodingRefusesBadKeysAndLongHeaders) {
  DiscrezioniLocali bad_key;
  // A key of 63 characters would shift the length and the JSON of its slot by one byte.
  bad_key.voci[std::string(63, 'a')] = {};
  EXPECT_EQ(locali_encode(bad_key).error().kind, StoreError::Kind::InvalidValue);

  DiscrezioniLocali long_header;
  // The header has 510 bytes after its length. The error carries the size of the JSON that did not
  // fit.
  long_header.extra["k"] = json::Value{std::string(600, 'x')};
  auto out = locali_encode(long_header);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, StoreError::Kind::ValueTooLarge);
  EXPECT_EQ(out.error().count, json::to_json(long_header).size());
}

// A stored value and the kind of error expected for it. In the first test below the value is the
// whole container, in the second a single entry slot whose error is recorded beside it.
struct DecodingFault {
  std::string name;
  Bytes stored;
  StoreError::Kind kind;
};

TEST(LocaliForm, DecodingFaults) {
  const auto header = slot("", R"({"versione":1})");
  Bytes long_length = header;
  // 0x01ff is 511, one more than a slot holds after the two length bytes.
  long_length[0] = 0x01;
  long_length[1] = 0xff;
  // The header is read strictly, and any fault in it refuses the whole value. 1000 bytes fail
  // earlier, as they are not a multiple of 512.
  std::vector<DecodingFault> cases = {
      {"empty", {}, StoreError::Kind::InvalidValue},
      {"1000 bytes", Bytes(1000, 0), StoreError::Kind::InvalidValue},
      {"header length above 510", long_length, StoreError::Kind::InvalidValue},
      {"header not an object", slot("", "[1]"), StoreError::Kind::Serialization},
      {"header without versione", slot("", R"({"k":1})"), StoreError::Kind::Serialization},
      {"versione repeated", slot("", R"({"versione":1,"versione":1})"), StoreError::Kind::Serialization},
      {"versione out of range", slot("", R"({"versione":256})"), StoreError::Kind::Serialization},
      {"trailing characters", slot("", R"({"versione":1}x)"), StoreError::Kind::Serialization},
  };
  for (const auto& c : cases) {
    auto out = locali_decode(c.stored);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().kind, c.kind) << c.name;
  }
}

TEST(LocaliForm, AnEntrySlotThatDoesNotReadIsSetAsideAndTheOthersRead) {
  const auto header = slot("", R"({"versione":1})");
  Bytes long_entry = slot(kKeyA, "{}");
  // An entry's length follows its 64-byte key; 0x01bf is 447, one above the limit.
  long_entry[64] = 0x01;
  long_entry[65] = 0xbf;
  const DecodingFault cases[] = {
      {"key with a letter after f", slot(std::string(63, 'a') + "g", "{}"), StoreError::Kind::InvalidValue},
      {"record length above 446", long_entry, StoreError::Kind::InvalidValue},
      {"record that does not read", slot(kKeyA, R"({"tono":"alto"})"), StoreError::Kind::Serialization},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bad slot stands before the good one, so decoding has to carry on with the next 512
    // bytes.
    auto locali = must(locali_decode(join({header, c.stored, slot(kKeyB, R"({"nascosta":true})")})));
    ASSERT_EQ(locali.voci.size(), 1u);
    EXPECT_TRUE(locali.voci.at(kKeyB).nascosta);
    ASSERT_EQ(locali.illeggibili.size(), 1u);
    // The slot is kept byte for byte, padding included, because a later save stores it again as it
    // was.
    EXPECT_EQ(locali.illeggibili[0].slot, c.stored);
    EXPECT_EQ(locali.illeggibili[0].errore.kind, c.kind);
  }
}

TEST(LocaliForm, DecodingKeepsWhatWasStored) {
  std::string upper(64, 'A');
  // Decoding repairs nothing: upper-case keys stay as they are, and five bands, one above the
  // limit, are not cut. Of two slots under one key the last replaces the first as a whole, so
  // nascosta is false and not carried over from the first.
  auto stored = join({slot("", R"( {"versione":7,"epoca_codice":3} )"), slot(upper, R"({"nascosta":true})"),
                      slot(upper, R"({"tono":2})"), slot(kKeyA, R"({"orari":[[1,0,1],[1,0,1],[1,0,1],[1,0,1],[1,0,1]]})")});
  auto locali = must(locali_decode(stored));
  EXPECT_EQ(locali.versione, 7);
  EXPECT_EQ(locali.extra.at("epoca_codice"), json::Value{std::uint64_t{3}});
  ASSERT_EQ(locali.voci.size(), 2u);
  EXPECT_FALSE(locali.voci.at(upper).nascosta);
  EXPECT_EQ(locali.voci.at(upper).tono, 2);
  EXPECT_EQ(locali.voci.at(kKeyA).orari.size(), 5u);
}

// Starts each test with three live conversations, so a complete value has four slots, the header
// and three entries: 2048 bytes.
class DiscrezioneStore : public test::OpenStoreTest {
 protected:
  void SetUp() override {
    OpenStoreTest::SetUp();
    for (auto peer : {test::kAnna, test::kBruno, kCarla}) make_live(peer);
  }

  // A conversation is live when it has both a key and a contact row. The record here is one dummy
  // byte, so the row's presence counts and not its content.
  void make_live(std::string_view peer) {
    must(scope_key_get_or_create(s(), KeyScope::peer(peer)));
    auto stmt = must(s().connection().prepare("INSERT INTO contacts (peer_idx, sealed, added_at_ms) VALUES (?1, ?2, 0)"));
    stmt.bind_all(peer_idx_of(s(), peer), Bytes{1});
    must(stmt.run());
  }
  std::string idx(std::string_view peer) { return peer_idx_of(s(), peer).hex(); }
  std::optional<Bytes> stored() {
    auto v = must(meta_get(s(), "locali"));
    if (!v) return std::nullopt;
    return test::bytes_of(*v);
  }
  // Goes round the encoder, so a test can plant values that a save would not write.
  void put_stored(const Bytes& value) { must(meta_put(s(), "locali", value)); }

};

TEST_F(DiscrezioneStore, MissingContainer) {
  EXPECT_EQ(must(discrezione_get(s(), test::address(test::kAnna))), Discrezione{});
  EXPECT_FALSE(must(discrezione_extra_get(s(), "epoca_codice")));
  EXPECT_FALSE(must(discrezione_load_all(s())));
  // With nothing stored, reads answer the default record or nothing, and a refresh creates nothing
  // either. Reconcile is the call that writes the value.
  must(discrezione_refresh(s()));
  EXPECT_FALSE(stored());
  must(discrezione_reconcile(s()));
  EXPECT_EQ(stored()->size(), 512u * 4);
}

// Each read after a change answers what is stored now: the opened record kept between reads
// goes by what is stored, whoever wrote it and whether it stood.
TEST_F(DiscrezioneStore, EachReadAnswersTheStoredRecordWhateverChangedItSinceTheLast) {
  const auto bruno = test::address(test::kBruno);
  const auto with = [](bool nascosta, std::uint64_t at_ms) {
    Discrezione d;
    d.nascosta = nascosta;
    d.at_ms = at_ms;
    return d;
  };
  EXPECT_EQ(must(discrezione_get(s(), bruno)), Discrezione{});
  EXPECT_TRUE(must(discrezione_set(s(), bruno, with(true, 1))));
  EXPECT_EQ(must(discrezione_get(s(), bruno)), with(true, 1)) << "a write through this handle";

  // A change that is rolled back, read both inside its transaction and after it.
  auto rolled = in_write_transaction(s(), [&](Store& t) -> Result<void> {
    // Written through meta_put and not discrezione_set, so a record kept from an earlier read
    // can't stay right just by following the calls that normally change it.
    auto locali = *must(discrezione_load_all(t));
    locali.voci.insert_or_assign(idx(test::kBruno), with(false, 2));
    must(meta_put(t, "locali", must(locali_encode(locali))));
    EXPECT_EQ(must(discrezione_get(t, bruno)), with(false, 2));
    // Returning an error makes in_write_transaction roll back, so the value read one line above
    // must be forgotten again.
    return std::unexpected(StoreError{StoreError::Kind::InvalidValue});
  });
  ASSERT_FALSE(rolled);
  EXPECT_EQ(must(discrezione_get(s(), bruno)), with(true, 1)) << "a write rolled back";

  {
    Store other = open();
    EXPECT_TRUE(must(discrezione_set(other, bruno, with(false, 3))));
  }
  EXPECT_EQ(must(discrezione_get(s(), bruno)), with(false, 3)) << "a write through another connection";

  // With the value gone, the record opened earlier must not be used any more and the read falls
  // back to the default.
  must(meta_delete(s(), "locali"));
  EXPECT_EQ(must(discrezione_get(s(), bruno)), Discrezione{}) << "the record removed";
}

TEST_F(DiscrezioneStore, SetWritesEveryLiveConversation) {
  Discrezione d;
  d.nascosta = true;
  d.at_ms = 10;
  EXPECT_TRUE(must(discrezione_set(s(), test::address(test::kBruno), d)));
  auto value = stored();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->size(), 2048u);
  // Anna was given nothing and still has a default entry, because a save fills in the
  // conversations that are live.
  auto locali = must(locali_decode(*value));
  EXPECT_EQ(locali.voci.at(idx(test::kBruno)), d);
  EXPECT_EQ(locali.voci.at(idx(test::kAnna)), Discrezione{});
  EXPECT_EQ(must(discrezione_get(s(), test::address(test::kBruno))), d);
  EXPECT_EQ(discrezione_lookup(s(), locali.voci, test::address(kCarla)), Discrezione{});

  // The same record again still rewrites the whole value (a fresh salt).
  auto before = test::query_blob(s().connection(), "SELECT v FROM meta WHERE k = 'locali'");
  EXPECT_TRUE(must(discrezione_set(s(), test::address(test::kBruno), d)));
  EXPECT_NE(test::query_blob(s().connection(), "SELECT v FROM meta WHERE k = 'locali'"), before);
}

TEST_F(DiscrezioneStore, SetOnAConversationThatIsNotLive) {
  Discrezione d;
  d.chat_bloccata = true;
  must(discrezione_reconcile(s()));
  auto before = stored();

  // Each of the three addresses lacks something: Anna the contact row, Bruno the key, the last one
  // both. The answer is false and not an error, and the stored value stays as it was.
  auto stmt = must(s().connection().prepare("DELETE FROM contacts WHERE peer_idx = ?1"));
  stmt.bind(1, peer_idx_of(s(), test::kAnna));
  must(stmt.run());
  must(scope_key_destroy(s(), KeyScope::peer(test::kBruno)));
  for (auto peer : {test::kAnna, test::kBruno, std::string_view("realm:PUBLIC/aci:44444444-4444-4444-8444-444444444444")}) {
    EXPECT_FALSE(must(discrezione_set(s(), test::address(peer), d))) << peer;
  }
  EXPECT_EQ(stored(), before);
}

TEST_F(DiscrezioneStore, InvalidRecordIsRefusedBeforeAnyWrite) {
  Discrezione d;
  d.orari.assign(5, FasciaOraria{});
  auto out = discrezione_set(s(), test::address(test::kAnna), d);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, StoreError::Kind::InvalidValue);
  // The chat is live, so the record itself is the reason for the refusal. No transaction is left
  // open and no value is created.
  EXPECT_TRUE(s().connection().autocommit());
  EXPECT_FALSE(stored());
}

TEST_F(DiscrezioneStore, BadStoredValueFailsEveryLoad) {
  auto anna = test::address(test::kAnna);
  // One value has a wrong size, the other a header that is not an object. The calls must leave it
  // in place: a save starting from an empty record would wipe out what is stored.
  for (const auto& bad : {Bytes(1000, 0), slot("", "[1]")}) {
    put_stored(bad);
    EXPECT_EQ(discrezione_get(s(), anna).error().kind, locali_decode(bad).error().kind);
    EXPECT_FALSE(discrezione_set(s(), anna, {}));
    EXPECT_FALSE(discrezione_reconcile(s()));
    EXPECT_FALSE(discrezione_refresh(s()));
    EXPECT_FALSE(discrezione_extra_get(s(), "k"));
    EXPECT_EQ(stored(), bad);
  }
}

TEST_F(DiscrezioneStore, AnUnreadableEntryIsKeptAsideAndBlocksNoSave) {
  Discrezione bruno;
  bruno.nascosta = true;
  // Two kinds of damage: this slot's key is not valid, so its conversation can't be told, while
  // the next has Anna's key and a record that does not read.
  auto bad_key = slot(std::string(63, '0') + "g", "{}");
  auto bad_record = slot(idx(test::kAnna), R"({"tono":"alto"})");
  put_stored(join({slot("", R"({"versione":1})"), bad_key, bad_record,
                   slot(idx(test::kBruno), must(discrezione_to_json(bruno)))}));

  // One chat's entry is read without the others: the slots that do not read are logged where the
  // whole record is read.
  EXPECT_EQ(must(discrezione_get(s(), test::address(test::kBruno))), bruno);
  {
    test::LoggedEvents logged;
    EXPECT_EQ(must(discrezione_load_all(s()))->voci.at(idx(test::kBruno)), bruno);
    // One event for each bad slot, in slot order: first the key, then the record.
    ASSERT_EQ(logged.events.size(), 2u);
    EXPECT_EQ(logged.events[0].message, kVoceMessaDaParte);
    EXPECT_EQ(logged.events[0].error, "voce locale non valida");
    EXPECT_TRUE(logged.events[1].error.starts_with("errore di serializzazione: ")) << logged.events[1].error;
  }
  // Anna's entry is the one that did not read: her chat may have been hidden, so it stays so.
  Discrezione chiusa;
  chiusa.nascosta = true;
  chiusa.chat_bloccata = true;
  EXPECT_EQ(must(discrezione_get(s(), test::address(test::kAnna))), chiusa);
  Discrezione carla;
  carla.chat_bloccata = true;
  EXPECT_TRUE(must(discrezione_set(s(), test::address(kCarla), carla)));
  // Both slots move to a meta key of their own, joined in their stored order, so the save for
  // Carla neither fails on them nor loses them.
  auto expected_aside = join({bad_key, bad_record});
  EXPECT_EQ(test::bytes_of(*must(meta_get(s(), kLocaliMesseDaParte))), expected_aside);

  // "locali" now holds only what reads, and the damaged conversation is kept hidden and locked.
  auto locali = must(locali_decode(*stored()));
  EXPECT_TRUE(locali.illeggibili.empty());
  EXPECT_EQ(locali.voci.at(idx(test::kAnna)), chiusa);
  EXPECT_EQ(locali.voci.at(idx(test::kBruno)), bruno);
  EXPECT_EQ(locali.voci.at(idx(kCarla)), carla);

  // A slot already kept aside is not kept twice.
  put_stored(join({slot("", R"({"versione":1})"), bad_record}));
  must(discrezione_reconcile(s()));
  EXPECT_EQ(test::bytes_of(*must(meta_get(s(), kLocaliMesseDaParte))), expected_aside);
}

// One chat's entry, read from its own slot, is what the whole record gives that chat, whatever
// the other slots hold.
TEST_F(DiscrezioneStore, OneEntryIsWhatTheWholeRecordGives) {
  Discrezione nascosta;
  nascosta.nascosta = true;
  Discrezione tono;
  tono.tono = 2;
  const auto head = slot("", R"({"versione":1})");
  const auto unreadable = slot(std::string(63, '0') + "g", "{}");
  const auto anna_bad = slot(idx(test::kAnna), R"({"tono":"alto"})");
  const auto anna_hidden = slot(idx(test::kAnna), must(discrezione_to_json(nascosta)));
  const auto anna_tone = slot(idx(test::kAnna), must(discrezione_to_json(tono)));
  const auto anna_to_repair = slot(idx(test::kAnna), R"({"nascosta":true,"orari":[[1,0,1],[1,0,2],[1,0,3],[1,0,4],[1,0,5]]})");
  const auto bruno_tone = slot(idx(test::kBruno), must(discrezione_to_json(tono)));
  struct Caso {
    const char* nome;
    Bytes stored;
  };
  // With two slots under one key the last one counts: a reader that stopped at the first would
  // answer nascosta where the full load gives tono 2. The unreadable slot is tried in both places
  // for the same reason.
  const std::vector<Caso> casi = {
      {"each chat its slot", join({head, anna_hidden, bruno_tone})},
      {"two slots under one key: the last", join({head, anna_hidden, anna_tone})},
      {"two slots under one key, the last unreadable", join({head, anna_hidden, anna_bad})},
      {"two slots under one key, the first unreadable", join({head, anna_bad, anna_tone})},
      {"a slot to repair", join({head, anna_to_repair, bruno_tone})},
      {"no slot, another unreadable", join({head, unreadable, bruno_tone})},
      {"no slot, all others read", join({head, bruno_tone})},
      {"only the header", head},
  };
  // Not a live conversation, and without a slot in any of the cases.
  const auto altro = test::address("realm:PUBLIC/aci:44444444-4444-4444-8444-444444444444");
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    put_stored(c.stored);
    const auto whole = must(discrezione_load_all(s()));
    ASSERT_TRUE(whole);
    for (const auto& peer : {test::address(test::kAnna), test::address(test::kBruno), test::address(kCarla), altro}) {
      // The lookup is given only the map of entries, so whatever an unreadable slot means for a
      // chat has to be in that map once the load is done.
      EXPECT_EQ(must(discrezione_get(s(), peer)), discrezione_lookup(s(), whole->voci, peer))
          << protocol::address_to_text(peer);
    }
  }
}

TEST_F(DiscrezioneStore, StoredEntryThatCannotBeSavedIsRepairedOnLoad) {
  std::vector<LogEvent> events;
  auto old_sink = log_sink_set([&](const LogEvent& e) { events.push_back(e); });
  // Five bands are one too many for a save, so without the repair Anna's entry would block a save
  // meant for Bruno.
  put_stored(join({slot("", R"({"versione":1})"),
                   slot(idx(test::kAnna), R"({"nascosta":true,"orari":[[1,0,1],[1,0,2],[1,0,3],[1,0,4],[1,0,5]],"x":1})")}));

  Discrezione d;
  d.tono = 3;
  auto set = discrezione_set(s(), test::address(test::kBruno), d);
  // Put back before the first ASSERT, which can leave the test early while the sink still refers
  // to the local vector.
  log_sink_set(old_sink);
  ASSERT_TRUE(set) << set.error().text();
  EXPECT_TRUE(*set);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, kVoceRiparata);
  // The event names the repaired entry by its blind index, not by the address.
  EXPECT_EQ(events[0].error, idx(test::kAnna));

  auto anna = must(discrezione_get(s(), test::address(test::kAnna)));
  EXPECT_TRUE(anna.nascosta);
  EXPECT_EQ(anna.orari.size(), 4u);
  EXPECT_TRUE(anna.extra.empty());
  EXPECT_EQ(must(discrezione_get(s(), test::address(test::kBruno))), d);
}

TEST_F(DiscrezioneStore, SaveMatchesTheLiveList) {
  DiscrezioniLocali locali;
  locali.versione = 0;
  locali.voci[kKeyA].nascosta = true;
  std::vector<std::string> live = {idx(test::kAnna)};
  // The call changes the object it is given: versione 0 becomes 1, the entry outside the live list
  // goes, and the missing one for Anna is added.
  must(discrezione_save_all(s(), locali, live));
  EXPECT_EQ(locali.versione, 1);
  EXPECT_EQ(locali.voci.size(), 1u);
  EXPECT_TRUE(locali.voci.contains(idx(test::kAnna)));

  // A stored versione of 7 is not set back to 1, and reconcile adds the three missing entries.
  put_stored(join({slot("", R"({"versione":7})")}));
  must(discrezione_reconcile(s()));
  auto reread = must(locali_decode(*stored()));
  EXPECT_EQ(reread.versione, 7);
  EXPECT_EQ(reread.voci.size(), 3u);
}

TEST_F(DiscrezioneStore, FreeHeaderKeys) {
  // With nothing stored yet, this also writes the entries of the three live conversations, hence
  // four slots.
  must(discrezione_extra_set(s(), "epoca_codice", json::Value{std::uint64_t{4}}));
  EXPECT_EQ(stored()->size(), 512u * 4);
  EXPECT_EQ(must(discrezione_extra_get(s(), "epoca_codice")), json::Value{std::uint64_t{4}});
  // A null value removes the key and is not stored as null.
  must(discrezione_extra_set(s(), "epoca_codice", json::Value{}));
  EXPECT_FALSE(must(discrezione_extra_get(s(), "epoca_codice")));
  EXPECT_TRUE(must(locali_decode(*stored())).extra.empty());
}

TEST_F(DiscrezioneStore, Import) {
  auto with = [](std::uint64_t at_ms, bool nascosta) {
    Discrezione d;
    d.at_ms = at_ms;
    d.nascosta = nascosta;
    return d;
  };
  struct Case {
    std::string name;
    std::optional<Discrezione> existing;
    Discrezione incoming;
    bool taken;
  };
  // At 500 it is newer than the default entry it meets, so its five places are what keeps it out.
  Discrezione invalid = with(500, true);
  invalid.luoghi.assign(5, 1);
  // A later at_ms wins, and 100 against 100 keeps the existing entry. A default entry counts as
  // not set and gives way even though both times are 0.
  std::vector<Case> cases = {
      {"same time keeps the existing", with(100, false), with(100, true), false},
      {"newer replaces", with(100, false), with(101, true), true},
      {"older keeps the existing", with(100, false), with(99, true), false},
      {"default entry is replaced", Discrezione{}, with(0, true), true},
      {"missing entry is filled", std::nullopt, with(0, true), true},
      {"invalid record is skipped", Discrezione{}, invalid, false},
  };
  auto anna = test::address(test::kAnna);
  for (const auto& c : cases) {
    // Each case starts without a value, so an entry taken in one can't count as existing in the
    // next.
    must(meta_delete(s(), "locali"));
    if (c.existing) {
      DiscrezioniLocali locali;
      locali.voci[idx(test::kAnna)] = *c.existing;
      put_stored(must(locali_encode(locali)));
    }
    std::vector<std::pair<protocol::IdentityAddress, Discrezione>> items = {{anna, c.incoming}};
    // The result counts the records taken. One that is older or invalid is passed over without an
    // error.
    EXPECT_EQ(must(discrezione_import(s(), items)), c.taken ? 1u : 0u) << c.name;
    auto expected = c.taken ? c.incoming : c.existing.value_or(Discrezione{});
    EXPECT_EQ(must(discrezione_get(s(), anna)), expected) << c.name;
  }

  std::vector<std::pair<protocol::IdentityAddress, Discrezione>> stranger = {
      {test::address("realm:PUBLIC/aci:44444444-4444-4444-8444-444444444444"), with(1, true)}};
  EXPECT_EQ(must(discrezione_import(s(), stranger)), 0u);

  // Importing an empty list must not create the value. It is deleted first because the cases above
  // have left one.
  must(meta_delete(s(), "locali"));
  EXPECT_EQ(must(discrezione_import(s(), {})), 0u);
  EXPECT_FALSE(stored());
}

}  // namespace
}  // namespace qv::store

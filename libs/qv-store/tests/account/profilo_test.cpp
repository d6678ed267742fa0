/*
 * Checks the user's own profile and the meta records around it: the name with its version, the
 * mark that the name is still to be announced, the list of sibling devices already told, and the
 * photo with its state. Local changes go through set_nome_mostrato and profilo_save, changes from
 * other devices through merge_received_profile for the name and profilo_update for the photo.
 * Versions decide which side wins. Many tests plant records with meta_put first, then compare both
 * the typed reading and the stored bytes or text.
 */
#include "qv/store/account/profilo.hpp"

#include <gtest/gtest.h>

#include "contatto_di_prova.hpp"
#include "magazzino_di_prova.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/protocol/json.hpp"

namespace qv::store::test {
namespace {

using protocol::Profilo;

class ProfiloTest : public OpenStoreTest {
 protected:
  std::optional<Bytes> meta(std::string_view key) {
    auto value = must(meta_get(s(), key));
    if (!value) return std::nullopt;
    return bytes_of(*value);
  }
  std::optional<std::string> meta_text(std::string_view key) {
    auto value = meta(key);
    if (!value) return std::nullopt;
    return std::string(as_text(*value));
  }
  void put_text(std::string_view key, std::string_view text) { must(meta_put(s(), key, as_bytes(text))); }
  std::optional<Bytes> to_announce() { return meta("nome_da_annunciare_v1"); }
};

// The announcement mark holds a version as eight big-endian bytes, built here for comparison.
Bytes be(std::uint64_t v) { return ByteWriter{}.u64_be(v).finish(); }

Profilo named(std::uint64_t versione, std::optional<std::string> nome) {
  Profilo p;
  p.versione = versione;
  p.nome_mostrato = std::move(nome);
  return p;
}

// The number shows in the first and last byte: device 1 is a1000000-0000-0000-0000-000000000001.
// The texts therefore sort in the order of the numbers.
Uuid device(std::uint8_t n) {
  Uuid id;
  id.bytes.fill(0);
  id.bytes[0] = static_cast<std::uint8_t>(0xA0 + n);
  id.bytes[15] = n;
  return id;
}

TEST_F(ProfiloTest, SettingTheNameRaisesTheVersionAndClearsTheChoiceMark) {
  EXPECT_EQ(must(load_profilo(s())), Profilo{});
  must(meta_put(s(), "profilo_da_scegliere", Bytes{1}));
  // Outer spaces and the zero-width space go, and the inner run of spaces shrinks to one.
  auto stored = must(set_nome_mostrato(s(), "  Anna\u200b  Rossi "));
  EXPECT_EQ(stored.versione, 1u);
  EXPECT_EQ(stored.nome_mostrato, "Anna Rossi");
  EXPECT_EQ(must(load_profilo(s())), stored);
  EXPECT_FALSE(meta("profilo_da_scegliere"));

  // Plants device types in the stored profile, so that the next call can show that setting a name
  // drops them.
  stored.tipi_dispositivi = std::vector<std::string>{"mac"};
  must(meta_put(s(), "profilo", as_bytes(protocol::json::to_json(stored))));
  // A blank name clears the stored one, yet still counts as a change and raises the version from 1
  // to 2.
  auto blank = must(set_nome_mostrato(s(), "   "));
  EXPECT_EQ(blank.versione, 2u);
  EXPECT_FALSE(blank.nome_mostrato);
  EXPECT_FALSE(blank.tipi_dispositivi);
}

TEST_F(ProfiloTest, ANameSetLongerThanItsDisplayFormIsKeptCutAndSaysSo) {
  struct Case {
    std::string given;
    std::string kept;
    bool cut;
  };
  // The limit is 40 characters: 60 are cut to 40 and flagged, exactly 40 are kept unflagged. The
  // cases run on one profile, so the second also shows the flag going back to false.
  const Case cases[] = {
      {std::string(60, 'a'), std::string(40, 'a'), true},
      {std::string(40, 'b'), std::string(40, 'b'), false},
      {"Anna", "Anna", false},
  };
  for (const auto& c : cases) {
    auto stored = must(set_nome_mostrato(s(), c.given));
    EXPECT_EQ(stored.nome_mostrato, c.kept) << c.given;
    EXPECT_EQ(stored.nome_tagliato, c.cut) << c.given;
    EXPECT_EQ(must(load_profilo(s())), stored) << c.given;
  }
}

TEST_F(ProfiloTest, StoredProfilesReadLeniently) {
  // A missing versione reads as 0 and unknown fields are ignored.
  put_text("profilo", R"({"nome_mostrato":"Anna","altro":5})");
  EXPECT_EQ(must(load_profilo(s())), named(0, "Anna"));
  for (auto bad : {R"({"versione":1,"versione":2})", "non json", R"({"versione":"uno"})"}) {
    put_text("profilo", bad);
    auto got = load_profilo(s());
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().kind, StoreError::Kind::Serialization);
    // The setter fails as well, so it does not replace a profile that it could not read.
    EXPECT_FALSE(set_nome_mostrato(s(), "Anna"));
  }
}

TEST_F(ProfiloTest, ProfilesFromSiblingDevices) {
  struct Case {
    std::string what;
    Profilo local;
    Profilo received;
    std::optional<Profilo> stored;
    std::optional<std::uint64_t> mark;
  };
  // A received name wins with a higher version, or with the same version and a name that sorts
  // later. Carla beats Bruno at version 5 and is stored as 6, one above both, while a received 8
  // is kept as 8. A missing or reserved name is refused even at version 9. The announcement mark
  // is set only when the name itself changed, so Bruno moving from 5 to 8 leaves none.
  const Case cases[] = {
      {"lower version", named(5, "Bruno"), named(4, "Zeta"), std::nullopt, std::nullopt},
      {"same version, lower name", named(5, "Bruno"), named(5, "Anna"), std::nullopt, std::nullopt},
      {"same version, same name", named(5, "Bruno"), named(5, "Bruno"), std::nullopt, std::nullopt},
      {"no name", named(5, "Bruno"), named(9, std::nullopt), std::nullopt, std::nullopt},
      {"reserved name", named(5, "Bruno"), named(9, "Assistenza"), std::nullopt, std::nullopt},
      {"same version, greater name", named(5, "Bruno"), named(5, "Carla"), named(6, "Carla"), 6},
      {"newer version", named(5, "Bruno"), named(8, " Carla "), named(8, "Carla"), 8},
      {"newer version, same name", named(5, "Bruno"), named(8, "Bruno"), named(8, "Bruno"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the mark from the case before, which would otherwise be taken for this one's.
    must(meta_delete(s(), "nome_da_annunciare_v1"));
    must(meta_put(s(), "profilo", as_bytes(protocol::json::to_json(c.local))));
    must(meta_put(s(), "profilo_da_scegliere", Bytes{1}));
    EXPECT_EQ(must(merge_received_profile(s(), c.received)), c.stored);
    EXPECT_EQ(must(load_profilo(s())), c.stored.value_or(c.local));
    // The mark for a name still to be chosen goes exactly when the received profile is stored.
    EXPECT_EQ(meta("profilo_da_scegliere").has_value(), !c.stored);
    EXPECT_EQ(to_announce(), c.mark ? std::optional<Bytes>(be(*c.mark)) : std::nullopt);
  }
}

TEST_F(ProfiloTest, TakingTheAnnouncementLeavesANewerOne) {
  // Taking 6 leaves the mark at 7, because a newer name is still waiting; taking 7 removes it.
  must(meta_put(s(), "nome_da_annunciare_v1", be(7)));
  must(take_name_to_announce(s(), 6));
  EXPECT_EQ(to_announce(), be(7));
  must(take_name_to_announce(s(), 7));
  EXPECT_FALSE(to_announce());
  // One byte is not a readable version, so the mark is left in place.
  must(meta_put(s(), "nome_da_annunciare_v1", Bytes{7}));
  must(take_name_to_announce(s(), 7));
  EXPECT_EQ(to_announce(), Bytes{7});
}

TEST_F(ProfiloTest, SiblingsToldTheName) {
  EXPECT_FALSE(must(load_nome_detto_ai_fratelli(s())));
  // Given out of order and with a repeat; the record keeps each device once, in sorted order.
  const Uuid two[] = {device(2), device(1), device(2)};
  must(note_name_told_to_siblings(s(), 3, two));
  EXPECT_EQ(meta_text("nome_detto_ai_fratelli_v1"),
            "[3,[\"a1000000-0000-0000-0000-000000000001\",\"a2000000-0000-0000-0000-000000000002\"]]");
  EXPECT_EQ(must(load_nome_detto_ai_fratelli(s())),
            (NomeDettoAiFratelli{3, {device(1).text(), device(2).text()}}));

  // The same devices again write nothing.
  auto before = query_blob(s().connection(), "SELECT v FROM meta WHERE k = 'nome_detto_ai_fratelli_v1'");
  // Device 1 is one of the two already recorded for version 3, so the shorter list must not push
  // device 2 out.
  const Uuid one[] = {device(1)};
  must(note_name_told_to_siblings(s(), 3, one));
  EXPECT_EQ(query_blob(s().connection(), "SELECT v FROM meta WHERE k = 'nome_detto_ai_fratelli_v1'"), before);

  // A new version starts a new list instead of adding to the old one.
  const Uuid three[] = {device(3)};
  must(note_name_told_to_siblings(s(), 4, three));
  EXPECT_EQ(must(load_nome_detto_ai_fratelli(s())), (NomeDettoAiFratelli{4, {device(3).text()}}));
  // With no devices the record is still written, so the version moves on.
  must(note_name_told_to_siblings(s(), 5, {}));
  EXPECT_EQ(meta_text("nome_detto_ai_fratelli_v1"), "[5,[]]");
}

TEST_F(ProfiloTest, ForgettingASibling) {
  // Forgetting a device when there is no record must not create one.
  must(forget_sibling_told_name(s(), device(1)));
  EXPECT_FALSE(meta("nome_detto_ai_fratelli_v1"));
  // Both copies of the device go, and the other entries keep their order, although they are
  // neither sorted nor device ids.
  put_text("nome_detto_ai_fratelli_v1", "[9,[\"b\",\"" + device(1).text() + "\",\"a\",\"" + device(1).text() + "\"]]");
  must(forget_sibling_told_name(s(), device(1)));
  EXPECT_EQ(meta_text("nome_detto_ai_fratelli_v1"), "[9,[\"b\",\"a\"]]");
  auto before = query_blob(s().connection(), "SELECT v FROM meta WHERE k = 'nome_detto_ai_fratelli_v1'");
  must(forget_sibling_told_name(s(), device(2)));
  EXPECT_EQ(query_blob(s().connection(), "SELECT v FROM meta WHERE k = 'nome_detto_ai_fratelli_v1'"), before);
}

TEST_F(ProfiloTest, UnreadableSiblingRecordsReadAsNone) {
  // The record must be an array of exactly two items, a version that is not negative and a list of
  // strings, with nothing after it.
  for (auto bad : {"[1]", "[1,[2]]", "[-1,[]]", "{\"a\":1}", "[1,[]] x", "[1,[],3]", "non json"}) {
    put_text("nome_detto_ai_fratelli_v1", bad);
    EXPECT_FALSE(must(load_nome_detto_ai_fratelli(s()))) << bad;
  }
  put_text("nome_detto_ai_fratelli_v1", " [2, [\"x\"]] ");
  EXPECT_EQ(must(load_nome_detto_ai_fratelli(s())), (NomeDettoAiFratelli{2, {"x"}}));
  // An unreadable record counts as none, so the next note replaces it instead of failing.
  put_text("nome_detto_ai_fratelli_v1", "[1]");
  const Uuid one[] = {device(1)};
  must(note_name_told_to_siblings(s(), 1, one));
  EXPECT_EQ(must(load_nome_detto_ai_fratelli(s())), (NomeDettoAiFratelli{1, {device(1).text()}}));
}

TEST_F(ProfiloTest, PhotoStateReadsLeniently) {
  EXPECT_EQ(must(mia_foto_stato_get(s())), protocol::StatoMiaFoto{});
  struct Case {
    std::string stored;
    protocol::StatoMiaFoto expected;
  };
  // The expected values are caricata_ms, cambi_ms and ruota_dovuta, in that order. Missing fields
  // take their defaults, and a malformed record reads as all defaults, where a malformed profile
  // is an error.
  const Case cases[] = {
      {R"({"cambi_ms":[5]})", {0, {5}, false}},
      {R"({"caricata_ms":7,"ruota_dovuta":true,"altro":1})", {7, {}, true}},
      {"abc", {}},
      {R"({"caricata_ms":1,"caricata_ms":2})", {}},
      {R"({"caricata_ms":"1"})", {}},
      {R"({"caricata_ms":1} x)", {}},
  };
  for (const auto& c : cases) {
    put_text("mia_foto_stato", c.stored);
    EXPECT_EQ(must(mia_foto_stato_get(s())), c.expected) << c.stored;
  }
}

TEST_F(ProfiloTest, SavingWritesTheThreeEntries) {
  // Without a photo no JPEG entry exists, not even an empty one.
  must(profilo_save(s(), named(1, "Anna"), std::nullopt, {}));
  EXPECT_FALSE(meta("mia_foto_jpeg"));
  const Bytes jpeg{0xff, 0xd8, 0xff};
  must(profilo_save(s(), named(2, "Anna"), ByteView(jpeg), {3, {1, 2}, true}));
  EXPECT_EQ(meta("mia_foto_jpeg"), jpeg);
  EXPECT_EQ(meta_text("mia_foto_stato"), R"({"caricata_ms":3,"cambi_ms":[1,2],"ruota_dovuta":true})");
  EXPECT_EQ(must(load_profilo(s())), named(2, "Anna"));
}

// Builds a reference whose size and digest match the given bytes, so a case can spoil a single
// field and leave the rest right.
protocol::AttachmentRef photo(std::string id, const Bytes& jpeg) {
  protocol::AttachmentRef ref;
  ref.id = std::move(id);
  ref.key = std::string(64, 'a');
  ref.mime = "image/jpeg";
  ref.size = jpeg.size();
  ref.plaintext_digest = crypto::sha256(jpeg);
  return ref;
}

TEST_F(ProfiloTest, PhotoChangesFromOtherDevices) {
  const Bytes jpeg{0xff, 0xd8, 0x01};
  const Bytes other{0xff, 0xd8, 0x02};
  struct Case {
    std::string what;
    std::uint64_t version;
    std::optional<protocol::AttachmentRef> foto;
    std::optional<std::string> visibile;
    bool applied;
    bool jpeg_kept;
    std::optional<std::string> visibile_after;
  };
  // The local photo is at version 3, so a change at 3 is ignored. At 4, "a2" has another id but
  // the same digest, so the local JPEG still fits and stays. A different photo drops the JPEG and
  // turns the received "tutti" into "nessuno". A reference with the wrong type ends like a
  // removal, with no visibility left.
  const Case cases[] = {
      {"same version", 3, photo("b", other), "contatti", false, true, "contatti"},
      {"same photo", 4, photo("a2", jpeg), "contatti", true, true, "contatti"},
      {"another photo", 4, photo("b", other), "tutti", true, false, "nessuno"},
      {"removed", 4, std::nullopt, "contatti", true, false, std::nullopt},
      {"failing reference", 4, [&] { auto r = photo("a", jpeg); r.mime = "image/png"; return r; }(), "contatti",
       true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto local = named(7, "Anna");
    local.foto = photo("a", jpeg);
    local.foto_versione = 3;
    local.foto_visibile_a = "contatti";
    must(profilo_save(s(), local, ByteView(jpeg), {9, {1}, true}));
    Profilo change;
    change.foto = c.foto;
    change.foto_versione = c.version;
    change.foto_visibile_a = c.visibile;
    // Only the photo fields of the change may be taken; the name and its version must stay as they
    // were.
    change.nome_mostrato = "ignorato";
    auto got = must(profilo_update(s(), change));
    ASSERT_EQ(got.has_value(), c.applied);
    auto now = must(load_profilo(s()));
    EXPECT_EQ(now.nome_mostrato, "Anna");
    EXPECT_EQ(now.versione, 7u);
    EXPECT_EQ(now.foto_visibile_a, c.visibile_after);
    if (c.applied) {
      EXPECT_EQ(*got, now);
    }
    EXPECT_EQ(meta("mia_foto_jpeg").has_value(), c.jpeg_kept);
    auto stato = must(mia_foto_stato_get(s()));
    // The upload time goes back to 0 when the JPEG is dropped, while the change times and the
    // ruota_dovuta flag survive every case.
    EXPECT_EQ(stato.caricata_ms, c.jpeg_kept ? 9u : 0u);
    EXPECT_EQ(stato.cambi_ms, std::vector<std::uint64_t>{1});
    EXPECT_TRUE(stato.ruota_dovuta);
  }
}

}  // namespace
}  // namespace qv::store::test

/*
 * Runs the contact photo rules against an open test store: announcements, imports and forgetting.
 * Each test writes a contact, calls one of the photo functions, then reads back both places where
 * photo state lives: the contact's own fields and two meta entries, the full picture and its small
 * version. An announcement that brings a new photo removes those entries and leaves the contact
 * not ready; an import fills them and marks it ready. The contact and the entries therefore have
 * to be checked together.
 */
#include "qv/store/contatti/foto_contatti.hpp"

#include <gtest/gtest.h>

#include "contatto_di_prova.hpp"
#include "magazzino_di_prova.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/contatti/recisi.hpp"

namespace qv::store::test {
namespace {

using protocol::Contact;
using Kind = EsitoFoto::Kind;

// The smallest layout the photo check takes: SOI, a frame header, a scan, EOI.
Bytes small_jpeg(std::uint8_t shade) {
  ByteWriter w;
  w.u8(0xFF).u8(0xD8);
  // The length 11 counts its own two bytes, then precision, height, width, the component count and
  // three bytes for one component: 2+1+2+2+1+3. The scan header's 8 adds up likewise as 2+1+2+3.
  // Adding a component means changing both.
  w.u8(0xFF).u8(0xC0).u16_be(11).u8(8).u16_be(4).u16_be(4).u8(1).u8(1).u8(0x11).u8(0);
  w.u8(0xFF).u8(0xDA).u16_be(8).u8(1).u8(1).u8(0).u8(0).u8(0x3F).u8(0);
  w.u8(shade).u8(0x34);
  w.u8(0xFF).u8(0xD9);
  return w.finish();
}

// Only id and digest vary, so two references with different ids and one digest stand for the same
// picture announced twice.
protocol::AttachmentRef photo(std::string id, std::uint8_t digest) {
  protocol::AttachmentRef ref;
  ref.id = std::move(id);
  ref.key = std::string(64, 'a');
  ref.mime = "image/jpeg";
  ref.size = 100;
  ref.plaintext_digest.fill(digest);
  return ref;
}

class FotoContattiTest : public OpenStoreTest {
 protected:
  // Dereferences the lookup without a check, so the contact must have been stored first.
  Contact stored(std::uint8_t n) { return *must(get_contact(s(), address_n(n))); }
  std::string copy_key(std::uint8_t n, bool mini = false) {
    return (mini ? "foto_profilo_mini:" : "foto_profilo:") + peer_idx_of(s(), protocol::address_to_text(address_n(n))).hex();
  }
  // Looks for either entry, so a false result proves that both are gone.
  bool has_copies(std::uint8_t n) {
    return must(meta_get(s(), copy_key(n))).has_value() || must(meta_get(s(), copy_key(n, true))).has_value();
  }
  // Writes the entries directly, bypassing the import and its format check; the contents need not
  // be a picture.
  void put_copies(std::uint8_t n) {
    must(meta_put(s(), copy_key(n), as_bytes("jpeg")));
    must(meta_put(s(), copy_key(n, true), as_bytes("mini")));
  }
};

// Every case starts from version 3, so announcing 3 or 2 is ignored and 4 is considered. Copies
// survive only if the digest matches and the photo was ready; the same digest on an unready photo
// counts as new. A change time is recorded when a photo replaces another, not for a first photo or
// a removal.
TEST_F(FotoContattiTest, Announcements) {
  struct Case {
    std::string what;
    std::optional<protocol::AttachmentRef> stored;
    bool ready;
    std::optional<protocol::AttachmentRef> announced;
    std::uint64_t version;
    Kind kind;
    bool copies_after;
    bool ready_after;
    bool stamped;
  };
  // The space in the id is what makes this reference fail; the update then keeps version 3
  // although 4 was announced.
  auto bad_ref = photo("a b", 1);
  const Case cases[] = {
      {"same version, another photo", photo("a", 1), true, photo("b", 2), 3, Kind::Nothing, true, true, false},
      {"older version", photo("a", 1), true, photo("b", 2), 2, Kind::Nothing, true, true, false},
      {"removed", photo("a", 1), true, std::nullopt, 4, Kind::Removed, false, false, false},
      {"failing reference", photo("a", 1), true, bad_ref, 4, Kind::Nothing, true, true, false},
      {"ready photo again", photo("a", 1), true, photo("a2", 1), 4, Kind::Unchanged, true, true, false},
      {"same digest, not ready", photo("a", 1), false, photo("a2", 1), 4, Kind::NewPhoto, false, false, true},
      {"new photo", photo("a", 1), true, photo("b", 2), 4, Kind::NewPhoto, false, false, true},
      {"first photo", std::nullopt, false, photo("b", 2), 4, Kind::NewPhoto, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto contact = contact_n(1);
    contact.foto = c.stored;
    contact.foto_pronta = c.ready;
    contact.foto_versione = 3;
    // Storing a fresh contact at the same address replaces what the previous case left, including
    // its change times, so the size check below expects 1 and not a running total.
    must(put_contact(s(), contact, 1));
    put_copies(1);
    auto esito = must(contact_photo_update(s(), address_n(1), {c.announced, c.version}, 777));
    EXPECT_EQ(esito.kind, c.kind);
    if (c.kind == Kind::NewPhoto) {
      EXPECT_EQ(esito.foto, c.announced);
    }
    auto got = stored(1);
    EXPECT_EQ(has_copies(1), c.copies_after);
    EXPECT_EQ(got.foto_pronta, c.ready_after);
    EXPECT_EQ(got.foto_cambiata_at_ms.has_value(), c.stamped);
    EXPECT_EQ(got.cambi_nome_ms.size(), c.stamped ? 1u : 0u);
    // Unchanged still counts as applied: the contact takes the new reference, a2 for a, and
    // version 4 while keeping its copies.
    bool applied = c.kind != Kind::Nothing;
    EXPECT_EQ(got.foto_versione, applied ? c.version : 3u);
    EXPECT_EQ(got.foto, applied ? c.announced : c.stored);
  }
}

TEST_F(FotoContattiTest, PhotosOfPeopleKeptOutAreIgnored) {
  struct Case {
    std::string what;
    void (*set)(Contact&);
    bool sever;
  };
  const Case cases[] = {
      {"blocked", [](Contact& c) { c.blocked = true; }, false},
      {"request", [](Contact& c) { c.richiesta = true; }, false},
      {"refused", [](Contact& c) { c.rifiutata = true; }, false},
      {"severed", [](Contact&) {}, true},
  };
  std::uint8_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A separate address per case keeps a block or a severing from leaking into the next one.
    ++n;
    auto contact = contact_n(n);
    c.set(contact);
    must(put_contact(s(), contact, 1));
    if (c.sever) must(recisione_applica_tx(s(), address_n(n), 1, 1));
    // Read after the severing, so the comparison covers only what the two photo calls do.
    auto before = stored(n);
    EXPECT_EQ(must(contact_photo_update(s(), address_n(n), {photo("b", 2), 9}, 5)).kind, Kind::Nothing);
    EXPECT_FALSE(must(contact_photo_import(s(), address_n(n), 9, small_jpeg(1))));
    EXPECT_EQ(stored(n), before);
    EXPECT_FALSE(has_copies(n));
  }
  // An address with no contact gives Nothing as well, not an error.
  EXPECT_EQ(must(contact_photo_update(s(), address_n(99), {photo("b", 2), 9}, 5)).kind, Kind::Nothing);
}

TEST_F(FotoContattiTest, ChangeTimesKeepTheSixteenNewest) {
  auto contact = contact_n(1);
  // The starting photo makes update 1 a replacement; a first photo would record no time.
  contact.foto = photo("p0", 0);
  must(put_contact(s(), contact, 1));
  // Only the change times kept matter here, not what each update found.
  for (std::uint8_t i = 1; i <= 17; ++i)
    (void)must(contact_photo_update(s(), address_n(1), {photo(fmt::format("p{}", i), i), i}, i * 10));
  auto got = stored(1);
  // Seventeen updates give times 10 to 170. The list holds 16, oldest first, so 10 drops out and
  // 20 moves to the front.
  ASSERT_EQ(got.cambi_nome_ms.size(), 16u);
  EXPECT_EQ(got.cambi_nome_ms.front(), 20u);
  EXPECT_EQ(got.foto_cambiata_at_ms, 170u);
}

TEST_F(FotoContattiTest, ImportingAPhoto) {
  EXPECT_FALSE(must(contact_photo_import(s(), address_n(1), 2, small_jpeg(1))));
  // The pattern matches both key prefixes, so this shows that an import for an unknown address
  // left neither entry.
  EXPECT_EQ(query_i64(s().connection(), "SELECT COUNT(*) FROM meta WHERE k GLOB 'foto_profilo*'"), 0);
  auto contact = contact_n(1);
  contact.foto = photo("a", 1);
  must(put_contact(s(), contact, 1));
  EXPECT_FALSE(must(contact_photo_import(s(), address_n(1), 2, as_bytes("non un jpeg"))));
  EXPECT_FALSE(has_copies(1));
  auto jpeg = small_jpeg(1);
  EXPECT_TRUE(must(contact_photo_import(s(), address_n(1), 2, jpeg)));
  EXPECT_EQ(bytes_of(*must(meta_get(s(), copy_key(1)))), jpeg);
  // For a picture this small, the reduced version is the same bytes as the original.
  EXPECT_EQ(bytes_of(*must(meta_get(s(), copy_key(1, true)))), jpeg);
  auto got = stored(1);
  // An import clears the announced reference: a ready photo is held through its copies, with foto
  // empty.
  EXPECT_FALSE(got.foto);
  EXPECT_TRUE(got.foto_pronta);
  EXPECT_EQ(got.foto_versione, 2u);
}

TEST_F(FotoContattiTest, ForgettingAPhoto) {
  put_copies(1);
  // Copies are deleted even without a contact; the result is false because no contact changed.
  EXPECT_FALSE(must(contact_photo_forget(s(), address_n(1), true)));
  EXPECT_FALSE(has_copies(1));

  auto contact = contact_n(1);
  contact.foto_versione = 7;
  must(put_contact(s(), contact, 1));
  // The last argument chooses whether the version is reset too. With no photo to drop, false
  // changes nothing and 7 stays; true takes 7 to 0 and reports a change, and a repeat finds
  // nothing left to do.
  EXPECT_FALSE(must(contact_photo_forget(s(), address_n(1), false)));
  EXPECT_EQ(stored(1).foto_versione, 7u);
  EXPECT_TRUE(must(contact_photo_forget(s(), address_n(1), true)));
  EXPECT_EQ(stored(1).foto_versione, 0u);
  EXPECT_FALSE(must(contact_photo_forget(s(), address_n(1), true)));

  contact.foto = photo("a", 1);
  contact.foto_pronta = true;
  contact.foto_cambiata_at_ms = 3;
  // The local contact still carries version 7, so this put also restores it after the reset to 0.
  must(put_contact(s(), contact, 0));
  put_copies(1);
  EXPECT_TRUE(must(contact_photo_forget(s(), address_n(1), false)));
  auto got = stored(1);
  EXPECT_FALSE(got.foto);
  EXPECT_FALSE(got.foto_pronta);
  EXPECT_FALSE(got.foto_cambiata_at_ms);
  EXPECT_EQ(got.foto_versione, 7u);
  EXPECT_FALSE(has_copies(1));
}

}  // namespace
}  // namespace qv::store::test

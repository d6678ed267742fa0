// The device description records on a database file: what each operation writes, when it
// leaves the sealed value untouched, and how missing or unreadable values read.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "magazzino_di_prova.hpp"
#include "qv/store/account/dispositivi.hpp"

namespace qv::store {
namespace {

using protocol::InfoDispositivo;
using test::must;

// The ids differ from their first byte on, so their texts sort as A, B, C; the tests that expect
// sorted output rely on this.
const Uuid kA = *Uuid::parse("0a000000-0000-4000-8000-000000000001");
const Uuid kB = *Uuid::parse("0b000000-0000-4000-8000-000000000002");
const Uuid kC = *Uuid::parse("0c000000-0000-4000-8000-000000000003");
const InfoDispositivo kMac{"mac", "MacBook Air"};
const InfoDispositivo kPhone{"iphone", "iPhone 15"};

const protocol::IdentityAddress kAnna{protocol::RealmId::public_realm(),
                                      *Uuid::parse("11111111-2222-4333-8444-555555555555")};
const protocol::IdentityAddress kBruno{protocol::RealmId::public_realm(),
                                       *Uuid::parse("66666666-7777-4888-8999-aaaaaaaaaaaa")};

class DispositiviTest : public test::StoreTest {
 protected:
  // The base fixture is set up before open() is called. The store sits in an optional so that a
  // test can close it and open it again.
  void SetUp() override {
    test::StoreTest::SetUp();
    store.emplace(open());
  }
  void TearDown() override {
    // Runs SetUp backwards: the store is closed before the base fixture is torn down.
    store.reset();
    test::StoreTest::TearDown();
  }

  Store& s() { return *store; }

  // The sealed bytes of a meta value; every write seals afresh with a new salt.
  std::optional<Bytes> sealed(std::string_view key) {
    // Reads the row with SQL instead of meta_get, which would return the opened value. Because a
    // rewrite changes these bytes even for equal content, equal results before and after a call
    // show that it wrote nothing.
    auto stmt = must(s().connection().prepare("SELECT v FROM meta WHERE k = ?1"));
    stmt.bind(1, key);
    if (!must(stmt.step())) return std::nullopt;
    return must(stmt.blob(0));
  }
  std::string plain(std::string_view key) {
    auto value = must(meta_get(s(), key));
    // The marker keeps an absent key apart from a stored empty value.
    return value ? std::string(as_text(*value)) : "<missing>";
  }
  void put_plain(std::string_view key, std::string_view text) { must(meta_put(s(), key, as_bytes(text))); }

  std::optional<Store> store;
};

TEST_F(DispositiviTest, ThisDeviceIsWrittenOnlyWhenItChanges) {
  EXPECT_EQ(must(questo_dispositivo_get(s())), std::nullopt);
  EXPECT_TRUE(must(questo_dispositivo_put(s(), kMac)));
  // Fixes the exact stored text, so renamed or reordered fields would fail here even if reading
  // still worked.
  EXPECT_EQ(plain("questo_dispositivo_v1"), R"({"tipo":"mac","modello":"MacBook Air"})");
  const auto first = sealed("questo_dispositivo_v1");
  // The result says whether something was written; the comparison of sealed bytes checks that
  // claim independently.
  EXPECT_FALSE(must(questo_dispositivo_put(s(), kMac)));
  EXPECT_EQ(sealed("questo_dispositivo_v1"), first);
  EXPECT_TRUE(must(questo_dispositivo_put(s(), InfoDispositivo{"mac", "MacBook Pro"})));
  EXPECT_NE(sealed("questo_dispositivo_v1"), first);

  // The first handle is closed before the second opens, so the value that follows has to come from
  // the database file and not from memory.
  store.reset();
  store.emplace(open());
  EXPECT_EQ(must(questo_dispositivo_get(s())), (InfoDispositivo{"mac", "MacBook Pro"}));
}

TEST_F(DispositiviTest, UnreadableValuesReadAsEmpty) {
  struct Case {
    std::string key;
    std::string text;
  };
  // The values open correctly but have the wrong content: a missing field, text after the JSON,
  // the wrong outer type, no JSON at all, a number where an id belongs, a pair with one or three
  // elements, and a bare string where a list of types belongs.
  const Case cases[] = {
      {"questo_dispositivo_v1", R"({"tipo":"mac"})"},
      {"questo_dispositivo_v1", R"({"tipo":"mac","modello":"m"} x)"},
      {"dispositivi_fratelli_v1", R"({"0a000000-0000-4000-8000-000000000001":{"tipo":"mac"}})"},
      {"dispositivi_fratelli_v1", "[]"},
      {"dispositivi_entrati_v1", "non json"},
      {"dispositivi_entrati_v1", "[1]"},
      {"dispositivo_annunciato_v1", R"([{"tipo":"mac","modello":"m"}])"},
      {"dispositivo_annunciato_v1", R"([{"tipo":"mac","modello":"m"},[],[]])"},
      {"tipi_dei_contatti_v1", "{\"" + protocol::address_to_text(kAnna) + R"(":"mac"})"},
  };
  // Maps each key to its own getter, folding "no value" and "empty collection" into one answer.
  // The last branch serves the contact types and asks for kAnna, the contact named in that case.
  auto reads_empty = [&](const std::string& key) {
    if (key == "questo_dispositivo_v1") return !must(questo_dispositivo_get(s()));
    if (key == "dispositivi_fratelli_v1") return must(dispositivi_fratelli_get(s())).empty();
    if (key == "dispositivi_entrati_v1") return must(dispositivi_entrati_get(s())).empty();
    if (key == "dispositivo_annunciato_v1") return !must(dispositivo_annunciato_get(s()));
    return !must(tipi_dei_contatti_get(s(), kAnna));
  };
  for (const auto& c : cases) {
    put_plain(c.key, c.text);
    EXPECT_TRUE(reads_empty(c.key)) << c.key << " " << c.text;
  }
  // The next write replaces the unreadable value with the change alone.
  EXPECT_TRUE(must(tipi_dei_contatti_set(s(), kBruno, {"mac"})));
  // Only kBruno is left: the broken entry for kAnna was not carried into the new value.
  EXPECT_EQ(plain("tipi_dei_contatti_v1"), "{\"" + protocol::address_to_text(kBruno) + R"(":["mac"]})");
}

TEST_F(DispositiviTest, ASealedValueThatDoesNotOpenIsAnError) {
  put_plain("dispositivi_fratelli_v1", "{}");
  auto stmt = must(s().connection().prepare("UPDATE meta SET v = ?1 WHERE k = 'dispositivi_fratelli_v1'"));
  // Sixty zero bytes are put beneath the store with plain SQL, so unsealing itself fails. Unlike
  // content that opens but does not parse, this must surface as an error. The put fails as well,
  // because it has to read the existing map before changing it, and so it does not replace a value
  // it could not open.
  stmt.bind(1, Bytes(60, 0));
  must(stmt.run());
  EXPECT_EQ(dispositivi_fratelli_get(s()).error().kind, StoreError::Kind::CannotOpen);
  EXPECT_EQ(dispositivo_fratello_put(s(), kA, kMac).error().kind, StoreError::Kind::CannotOpen);
}

TEST_F(DispositiviTest, SiblingsAreKeptByIdTextInOrder) {
  // B goes in before A, yet the stored text lists A first: order follows the id text, not
  // insertion.
  EXPECT_TRUE(must(dispositivo_fratello_put(s(), kB, kPhone)));
  EXPECT_TRUE(must(dispositivo_fratello_put(s(), kA, kMac)));
  EXPECT_EQ(plain("dispositivi_fratelli_v1"),
            R"({"0a000000-0000-4000-8000-000000000001":{"tipo":"mac","modello":"MacBook Air"},)"
            R"("0b000000-0000-4000-8000-000000000002":{"tipo":"iphone","modello":"iPhone 15"}})");
  const auto two = sealed("dispositivi_fratelli_v1");
  EXPECT_FALSE(must(dispositivo_fratello_put(s(), kA, kMac)));
  EXPECT_EQ(sealed("dispositivi_fratelli_v1"), two);
  // An existing id with a different description is replaced in place and counts as a change.
  EXPECT_TRUE(must(dispositivo_fratello_put(s(), kA, InfoDispositivo{"mac", "iMac"})));
  EXPECT_EQ(must(dispositivi_fratelli_get(s())).at(kA.text()), (InfoDispositivo{"mac", "iMac"}));

  // Still listed: nothing to remove, nothing written.
  const auto before = sealed("dispositivi_fratelli_v1");
  // kC is listed but has no stored description. The update only removes entries, so it neither
  // adds kC nor writes.
  const std::vector<Uuid> both{kA, kB, kC};
  must(dispositivi_fratelli_update(s(), both));
  EXPECT_EQ(sealed("dispositivi_fratelli_v1"), before);

  // The list names the siblings to keep: A is missing from it and is dropped, B stays with its
  // description intact.
  const std::vector<Uuid> only_b{kB};
  must(dispositivi_fratelli_update(s(), only_b));
  EXPECT_EQ(plain("dispositivi_fratelli_v1"),
            R"({"0b000000-0000-4000-8000-000000000002":{"tipo":"iphone","modello":"iPhone 15"}})");
  // An empty list removes every sibling but leaves an empty object stored, not a deleted key.
  // Repeating it finds nothing to remove and does not write again.
  must(dispositivi_fratelli_update(s(), {}));
  EXPECT_EQ(plain("dispositivi_fratelli_v1"), "{}");
  const auto empty = sealed("dispositivi_fratelli_v1");
  must(dispositivi_fratelli_update(s(), {}));
  EXPECT_EQ(sealed("dispositivi_fratelli_v1"), empty);
}

TEST_F(DispositiviTest, SiblingKeysMatchTheIdTextExactly) {
  // An upper-case key is not the id's text; a repeated key keeps its later value.
  put_plain("dispositivi_fratelli_v1",
            R"({"0A000000-0000-4000-8000-000000000001":{"tipo":"mac","modello":"m"},)"
            R"("0b000000-0000-4000-8000-000000000002":{"tipo":"a","modello":"1"},)"
            R"("0b000000-0000-4000-8000-000000000002":{"tipo":"b","modello":"2"}})");
  EXPECT_EQ(must(dispositivi_fratelli_get(s())).at(kB.text()), (InfoDispositivo{"b", "2"}));
  // Listing kA does not save the upper-case entry, since keys are compared as exact text. B
  // survives, and the rewrite stores its later value once.
  const std::vector<Uuid> listed{kA, kB};
  must(dispositivi_fratelli_update(s(), listed));
  EXPECT_EQ(plain("dispositivi_fratelli_v1"), R"({"0b000000-0000-4000-8000-000000000002":{"tipo":"b","modello":"2"}})");
}

TEST_F(DispositiviTest, JoinedDevicesKeepThePresentAndAddTheNew) {
  // Stored as C, A, B, A: unsorted and with a repeat, which the getter turns into a set of three.
  put_plain("dispositivi_entrati_v1", R"([")" + kC.text() + R"(",")" + kA.text() + R"(",")" + kB.text() + R"(",")" +
                                          kA.text() + R"("])");
  EXPECT_EQ(must(dispositivi_entrati_get(s())), (std::set<std::string>{kA.text(), kB.text(), kC.text()}));

  // Adding one that is already stored and present changes nothing.
  const std::vector<Uuid> all{kA, kB, kC};
  const std::vector<Uuid> add_a{kA};
  const auto before = sealed("dispositivi_entrati_v1");
  must(dispositivi_entrati_update(s(), add_a, all));
  EXPECT_EQ(sealed("dispositivi_entrati_v1"), before);

  // The stored repeat of A was collapsed on reading, so the same set writes nothing either.
  must(dispositivi_entrati_update(s(), {}, all));
  EXPECT_EQ(sealed("dispositivi_entrati_v1"), before);

  // Nothing is added and A is not present, so A is dropped; the rewrite also puts the remaining
  // ids in sorted order.
  const std::vector<Uuid> present{kC, kB};
  must(dispositivi_entrati_update(s(), {}, present));
  EXPECT_EQ(plain("dispositivi_entrati_v1"), "[\"" + kB.text() + "\",\"" + kC.text() + "\"]");
  const std::vector<Uuid> only_c{kC};
  // Starting from B and C, only C is present, so B goes; A is added although the present list
  // lacks it. The present list filters what was stored, not what is being added, hence A and C.
  must(dispositivi_entrati_update(s(), add_a, only_c));
  EXPECT_EQ(plain("dispositivi_entrati_v1"), "[\"" + kA.text() + "\",\"" + kC.text() + "\"]");
  must(dispositivi_entrati_update(s(), {}, {}));
  EXPECT_EQ(plain("dispositivi_entrati_v1"), "[]");
}

TEST_F(DispositiviTest, JoinedDevicesAfterAnUnreadableValue) {
  put_plain("dispositivi_entrati_v1", "non json");
  const std::vector<Uuid> add_b{kB};
  // The unreadable value counts as an empty set, so the result is the added id alone. It stays
  // even though the present list is empty.
  must(dispositivi_entrati_update(s(), add_b, {}));
  EXPECT_EQ(plain("dispositivi_entrati_v1"), "[\"" + kB.text() + "\"]");
}

TEST_F(DispositiviTest, AnnouncementIsWrittenEveryTimeWithSortedIds) {
  EXPECT_EQ(must(dispositivo_annunciato_get(s())), std::nullopt);
  // Given as C, A, B, A and stored as A, A, B, C: the ids are sorted but repeats are kept, unlike
  // the joined devices, which form a set.
  const std::vector<Uuid> reached{kC, kA, kB, kA};
  must(dispositivo_annunciato_put(s(), kMac, reached));
  const std::string want = R"([{"tipo":"mac","modello":"MacBook Air"},[")" + kA.text() + R"(",")" + kA.text() +
                           R"(",")" + kB.text() + R"(",")" + kC.text() + R"("]])";
  EXPECT_EQ(plain("dispositivo_annunciato_v1"), want);
  const auto first = sealed("dispositivo_annunciato_v1");
  must(dispositivo_annunciato_put(s(), kMac, reached));
  // The same announcement is sealed again, so its bytes differ while its text does not. A write
  // that skipped equal content would fail here.
  EXPECT_NE(sealed("dispositivo_annunciato_v1"), first);
  EXPECT_EQ(plain("dispositivo_annunciato_v1"), want);

  auto got = must(dispositivo_annunciato_get(s()));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, kMac);
  EXPECT_EQ(got->second, (std::vector<std::string>{kA.text(), kA.text(), kB.text(), kC.text()}));
}

TEST_F(DispositiviTest, ContactTypesChangeOnlyWhenTheListDoes) {
  // Steps build on each other, so their order matters. An empty list for an unknown contact
  // changes nothing; the same types in another order count as a change; an empty list for a stored
  // contact removes it, and doing so again changes nothing.
  struct Step {
    const protocol::IdentityAddress* contact;
    std::vector<std::string> tipi;
    bool changed;
  };
  const Step steps[] = {
      {&kAnna, {}, false},
      {&kAnna, {"mac", "iphone"}, true},
      {&kAnna, {"mac", "iphone"}, false},
      {&kAnna, {"iphone", "mac"}, true},
      {&kBruno, {"android"}, true},
      {&kAnna, {}, true},
      {&kAnna, {}, false},
  };
  for (const auto& step : steps) {
    // Taken anew on each pass, so the check below covers this step's write alone and ties the
    // returned flag to what reached the database.
    const auto before = sealed("tipi_dei_contatti_v1");
    EXPECT_EQ(must(tipi_dei_contatti_set(s(), *step.contact, step.tipi)), step.changed)
        << protocol::address_to_text(*step.contact);
    EXPECT_EQ(sealed("tipi_dei_contatti_v1") != before, step.changed);
  }
  // A removed contact reads as nullopt, not as an empty list, and kBruno's entry is untouched by
  // the removal.
  EXPECT_EQ(must(tipi_dei_contatti_get(s(), kAnna)), std::nullopt);
  EXPECT_EQ(must(tipi_dei_contatti_get(s(), kBruno)), (std::vector<std::string>{"android"}));
  EXPECT_EQ(plain("tipi_dei_contatti_v1"), "{\"" + protocol::address_to_text(kBruno) + R"(":["android"]})");
}

TEST_F(DispositiviTest, ShowTypesIsOneByte) {
  EXPECT_EQ(must(mostra_tipi_ai_contatti_get(s())), std::nullopt);
  // An empty value reads as unset. Otherwise the first byte decides, and only the number 1 means
  // true: {1, 0} is true, while the character '1', byte 49, is false.
  const std::pair<Bytes, std::optional<bool>> cases[] = {
      {{}, std::nullopt}, {{1}, true}, {{2}, false}, {{0}, false}, {{1, 0}, true}, {{'1'}, false},
  };
  for (const auto& [bytes, want] : cases) {
    must(meta_put(s(), "mostra_tipi_ai_contatti_v1", bytes));
    EXPECT_EQ(must(mostra_tipi_ai_contatti_get(s())), want) << bytes.size();
  }
}

}  // namespace
}  // namespace qv::store

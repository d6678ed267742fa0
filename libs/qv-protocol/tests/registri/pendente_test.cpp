/*
 * Checks the JSON form of Pendente, an object whose t member says which of two variants it holds.
 * Well-formed texts are read into a variant and written back with the tag first. Malformed ones
 * are compared by error message, and one of them inside a list must fail the whole list.
 */
#include "qv/protocol/registri/pendente.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_check.hpp"
#include "stored_outcome.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

// The written form of an entry without a name: nome appears as null and is not left out.
const std::string kAttesa = R"({"t":"attesa_dell_altro","indirizzo":)" + test::address_json() +
                            R"(,"nome":null,"digest":"dg","scade_ms":9})";
const std::string kDaAccettare =
    R"({"t":"da_accettare","link":"l","firmatario":)" + test::identity_json() + R"(,"scade_ms":3})";

// In the reordered input below, nome is missing and link belongs to the other variant. It reads as
// the same value as kAttesa, so it writes back with nome as null and without link.
TEST(Pendente, BothVariantsWriteTheTagFirstAndReadBack) {
  const Pendente attesa{pendente::AttesaDellAltro{test::sample_address(), {}, "dg", 9}};
  const Pendente accettare{pendente::DaAccettare{"l", test::sample_identity(), 3}};
  test::expect_reads_as(kAttesa, attesa, kAttesa);
  test::expect_reads_as(kDaAccettare, accettare, kDaAccettare);
  // The tag may stand anywhere, and a member of the other variant is skipped.
  test::expect_reads_as(R"({"scade_ms":9,"link":"l","digest":"dg","indirizzo":)" + test::address_json() +
                            R"(,"t":"attesa_dell_altro"})",
                        attesa, kAttesa);
  auto named = attesa;
  // std::get throws if the variant holds the other alternative, so this relies on named being a
  // copy of attesa.
  std::get<pendente::AttesaDellAltro>(named.value).nome = "Ada";
  test::expect_reads_as(R"({"t":"attesa_dell_altro","indirizzo":)" + test::address_json() +
                            R"(,"nome":"Ada","digest":"dg","scade_ms":9})",
                        named, R"({"t":"attesa_dell_altro","indirizzo":)" + test::address_json() +
                                   R"(,"nome":"Ada","digest":"dg","scade_ms":9})");

  auto list = json::from_json<std::vector<Pendente>>("[" + kAttesa + "," + kDaAccettare + "]");
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(*list, (std::vector<Pendente>{attesa, accettare}));
}

// The tag must be present, a string, known and given once. Then the members of the chosen variant
// are checked. The row with an address and a digest lacks both nome and scade_ms but reports
// scade_ms, since nome is optional. A bare tag string is refused, because both variants carry
// data.
TEST(Pendente, MalformedEntriesMakeTheListUnreadable) {
  const std::string address = test::address_json();
  for (const auto& c : std::initializer_list<stored::Case>{
           {R"({"link":"l","scade_ms":3})", "missing field `t`"},
           {R"({"t":"attesa","digest":"d"})", "unknown variant `attesa`, expected `da_accettare` or `attesa_dell_altro`"},
           {R"({"t":"Da_accettare"})", "unknown variant `Da_accettare`, expected `da_accettare` or `attesa_dell_altro`"},
           {R"({"t":0,"link":"l"})", "invalid type: integer `0`, expected variant identifier"},
           {R"({"t":"da_accettare","t":"da_accettare"})", "duplicate field `t`"},
           {R"({"t":"da_accettare","link":"l","scade_ms":3})", "missing field `firmatario`"},
           {R"({"t":"da_accettare","link":"l","link":"l","firmatario":)" + test::identity_json() + R"(,"scade_ms":3})",
            "duplicate field `link`"},
           {R"({"t":"attesa_dell_altro","indirizzo":)" + address + R"(,"digest":"d"})", "missing field `scade_ms`"},
           {R"({"t":"attesa_dell_altro","indirizzo":)" + address + R"(,"nome":5,"digest":"d","scade_ms":1})",
            "invalid type: integer `5`, expected a string"},
           {R"({"t":"attesa_dell_altro","digest":"d","scade_ms":1})", "missing field `indirizzo`"},
           {R"("da_accettare")", "invalid type: string \"da_accettare\", expected internally tagged enum Pendente"},
       }) {
    // The position is cut off so that the table can hold messages alone and does not depend on the
    // column where a read stopped.
    EXPECT_EQ(collaudo::without_position(stored::outcome<Pendente>(c.input)), c.outcome) << c.input;
  }
  // The first entry reads well on its own, but the unknown tag after it makes the whole list fail,
  // so no partial list comes back.
  EXPECT_FALSE(json::from_json<std::vector<Pendente>>("[" + kAttesa + R"(,{"t":"x"}])"));
}

}  // namespace
}  // namespace qv::protocol

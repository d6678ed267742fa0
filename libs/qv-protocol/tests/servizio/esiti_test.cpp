/*
 * Checks the text tags of several small enums, using one helper for tags that must be read and
 * another for those that must be refused. Each enum accepts only its own tags, even where two
 * enums share a word.
 */
#include <gtest/gtest.h>

#include "qv/protocol/servizio/esiti.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;

template <class E>
void expect_tag(std::string_view text, E expected) {
  auto got = json::from_json<E>(text);
  ASSERT_TRUE(got) << got.error().text() << " for " << text;
  EXPECT_EQ(*got, expected) << text;
}

template <class E>
void expect_refused(std::string_view text, std::string_view error) {
  // The message is compared in full, so the list of accepted tags and its order are fixed too.
  auto got = json::from_json<E>(text);
  ASSERT_FALSE(got) << text;
  EXPECT_EQ(got.error().message, error) << text;
}

TEST(EsitiJson, TagsAndTheirIndices) {
  expect_tag(R"("senza_impronta")", EsitoConfrontoCommit::SenzaImpronta);
  expect_tag(R"("assente")", EsitoConfrontoCommit::Assente);
  expect_tag(R"("assente")", EsitoConfrontoToken::Assente);
  expect_tag(R"("in_attesa")", FaseDelCollegamento::InAttesa);
  expect_tag(R"("panico")", TipoRapporto::Panico);
  expect_tag(R"("windows")", PiattaformaRapporto::Windows);
  expect_tag(R"("a_mano")", FrequenzaBackup::AMano);
  // The number behind the tag is fixed as well: inserting a value before `AMano` would break this.
  EXPECT_EQ(static_cast<int>(FrequenzaBackup::AMano), 3);
  EXPECT_EQ(json::to_json(EsitoConfrontoToken::Potata), R"("potata")");
  EXPECT_EQ(json::to_json(FaseDelCollegamento::Nessuna), R"("nessuna")");

  // This tag is valid for `EsitoConfrontoCommit` but not for the token enum, while `assente`
  // belongs to both.
  expect_refused<EsitoConfrontoToken>(R"("senza_impronta")",
                                      "unknown variant `senza_impronta`, expected one of `corrisponde`, `diverso`, "
                                      "`assente`, `potata`");
  // Tags are matched with case, so the enumerator's own spelling is refused.
  expect_refused<PiattaformaRapporto>(R"("Windows")",
                                      "unknown variant `Windows`, expected one of `ios`, `mac`, `android`, `windows`");
  expect_refused<TipoRapporto>(R"("oom")",
                               "unknown variant `oom`, expected one of `crash`, `blocco`, `anr`, `panico`, `nativo`");
}

}  // namespace
}  // namespace qv::protocol

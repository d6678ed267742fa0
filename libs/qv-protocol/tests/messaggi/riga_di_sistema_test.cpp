// System rows on their own, and as the lenient member of a stored one-to-one message.

#include <gtest/gtest.h>

#include <vector>

#include "qv/protocol/messaggi/riga_di_sistema.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "stored_outcome.hpp"

using qv::protocol::RigaDiSistema;
using qv::protocol::SealedMessage;
using stored::Case;

namespace {

// Lists the kinds in the order the reader names them, so adding or renaming a kind changes this
// text.
constexpr std::string_view kUnknown =
    "unknown variant `storia`, expected one of `nome_cambiato`, `schermata_fatta`, `dispositivi_cambiati`, "
    "`messaggio_non_aperto`, `sfondo_comune`, `chiave_account_ruotata`, `cambio_chiave_non_autorizzato`";

// Input and output differ in several rows: absent names are written as null, era_verificata is
// written only when true, members come out in a fixed order and unknown ones are dropped. The
// count 4294967295 is the largest that fits; the next test has 4294967296 refused.
TEST(RigaDiSistema, EveryKindWritesItsExactForm) {
  const std::vector<Case> cases = {
      {R"({"kind":"nome_cambiato","da":"Anna","a":"Anna B."})", R"({"kind":"nome_cambiato","da":"Anna","a":"Anna B."})"},
      {R"({"kind":"nome_cambiato"})", R"({"kind":"nome_cambiato","da":null,"a":null})"},
      {R"({"kind":"nome_cambiato","da":"x"})", R"({"kind":"nome_cambiato","da":"x","a":null})"},
      {R"({"kind":"schermata_fatta","da_me":false})", R"({"kind":"schermata_fatta","da_me":false})"},
      {R"({"adesso":2,"prima":1,"kind":"dispositivi_cambiati"})", R"({"kind":"dispositivi_cambiati","prima":1,"adesso":2})"},
      {R"({"kind":"dispositivi_cambiati","prima":0,"adesso":4294967295})",
       R"({"kind":"dispositivi_cambiati","prima":0,"adesso":4294967295})"},
      {R"({"kind":"messaggio_non_aperto","x":1})", R"({"kind":"messaggio_non_aperto"})"},
      {R"({"kind":"sfondo_comune","da_me":true,"tolto":false})", R"({"kind":"sfondo_comune","da_me":true,"tolto":false})"},
      {R"({"kind":"chiave_account_ruotata"})", R"({"kind":"chiave_account_ruotata"})"},
      {R"({"kind":"chiave_account_ruotata","era_verificata":false})", R"({"kind":"chiave_account_ruotata"})"},
      {R"({"kind":"chiave_account_ruotata","era_verificata":true})",
       R"({"kind":"chiave_account_ruotata","era_verificata":true})"},
      {R"({"kind":"cambio_chiave_non_autorizzato","da_me":3})", R"({"kind":"cambio_chiave_non_autorizzato"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored::outcome<RigaDiSistema>(c.input), c.outcome) << c.input;
}

// Only some texts end in a position. An unknown tag is reported where it is read, so `storia`
// fails at column 16, its closing quote, whereas an error in a kind's own members, such as a
// missing `da_me`, comes without line and column.
TEST(RigaDiSistema, MalformedRowsFailWithTheReadersTexts) {
  const std::vector<Case> cases = {
      {R"({"kind":"storia"})", std::string(kUnknown) + " at line 1 column 16"},
      {R"({"da_me":true})", "missing field `kind` at line 1 column 14"},
      {R"({"kind":"schermata_fatta"})", "missing field `da_me`"},
      {R"({"kind":"sfondo_comune"})", "missing field `da_me`"},
      {R"({"kind":"sfondo_comune","da_me":true})", "missing field `tolto`"},
      {R"({"kind":"dispositivi_cambiati","prima":1})", "missing field `adesso`"},
      {R"({"kind":"dispositivi_cambiati"})", "missing field `prima`"},
      {R"({"kind":"dispositivi_cambiati","prima":1,"adesso":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind":"dispositivi_cambiati","prima":-1,"adesso":1})", "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"nome_cambiato","da":"a","da":"b"})", "duplicate field `da`"},
      {R"({"kind":"nome_cambiato","da":1})", "invalid type: integer `1`, expected a string"},
      {R"("nome_cambiato")", "invalid type: string \"nome_cambiato\", expected internally tagged enum RigaDiSistema at line 1 column 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored::outcome<RigaDiSistema>(c.input), c.outcome) << c.input;
}

// Splices the value in unescaped and unchecked, so a caller can pass any JSON value or a broken
// fragment; the closing brace added here is meant for the message.
std::string with_sistema(std::string_view value) {
  return std::string(R"({"peer":"p","body":"","sistema":)") + std::string(value) + "}";
}

// A stored message keeps being readable when its row is not one: only broken JSON loses it.
TEST(RigaDiSistema, StoredMessageTakesAnyWellFormedValue) {
  struct Row {
    std::string sistema;
    std::optional<RigaDiSistema> expected;
  };
  // A well-formed value that is not a valid row leaves sistema empty and the rest of the message
  // intact, even for errors that fail a row read on its own, such as 4294967296. The last entry
  // shows that an array is also accepted, with the kind first and its members after it in order.
  const std::vector<Row> rows = {
      {"null", std::nullopt},
      {R"({"kind":"messaggio_non_aperto","x":1})", RigaDiSistema{RigaDiSistema::MessaggioNonAperto{}}},
      {R"({"kind":"schermata_fatta"})", std::nullopt},
      {R"({"kind":"sfondo_comune","da_me":true})", std::nullopt},
      {R"({"kind":"dispositivi_cambiati","prima":1,"adesso":4294967296})", std::nullopt},
      {R"({"kind":"storia"})", std::nullopt},
      {R"({"kind":"nome_cambiato","kind":"nome_cambiato"})", std::nullopt},
      {R"("nome_cambiato")", std::nullopt},
      {"7", std::nullopt},
      {"[1,[2]]", std::nullopt},
      {R"(["sfondo_comune",true,true])", RigaDiSistema{RigaDiSistema::SfondoComune{true, true}}},
  };
  for (const auto& row : rows) {
    auto got = qv::protocol::json::from_json<SealedMessage>(with_sistema(row.sistema));
    ASSERT_TRUE(got) << row.sistema << ": " << got.error().text();
    EXPECT_EQ(got->sistema, row.expected) << row.sistema;
    EXPECT_EQ(got->peer, "p");
  }
}

TEST(RigaDiSistema, BrokenJsonInTheMemberFailsTheMessage) {
  // With the brace that with_sistema appends, `{` becomes `{}` and leaves the message itself
  // unclosed, while `[1,` meets a brace where a value is due. There is no complete value to skip,
  // so leniency cannot help.
  for (std::string_view broken : {"{", R"({"kind":)", "[1,", "tru"}) {
    EXPECT_FALSE(qv::protocol::json::from_json<SealedMessage>(with_sistema(broken))) << broken;
  }
  // These 400 brackets are balanced, yet the depth limit still applies inside the lenient member:
  // going too deep fails the whole message instead of leaving sistema empty.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  auto got = qv::protocol::json::from_json<SealedMessage>(with_sistema(deep));
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().text().find("recursion limit exceeded"), std::string::npos) << got.error().text();
}

}  // namespace

// Replies and the error object as the interface reads them, and the cleaning of display texts.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/json.hpp"
#include "qv/varco/guaio.hpp"
#include "qv/varco/pulizia.hpp"

namespace qv::varco {
namespace {

// Reply builders and the text cleaner are both judged by the exact JSON text they give, so member
// order and escaping count as much as the values. The reply cases feed either a value or a
// std::unexpected holding a Guaio into reply_json_* functions and compare the serialized object.
// The cleaning cases parse a literal, let scrub_display_texts change the tree in place, and
// serialize it again. Which strings change depends on their key, on the keys beside them and, for
// some keys, on whether the text is an address.
std::string testo(const json::Value& v) { return json::to_json(v); }

json::Value pulito(std::string_view json_text) {
  auto v = *json::parse_value(json_text, json::ValueForm::Parsed);
  scrub_display_texts(v);
  return v;
}

TEST(Risposte, SuccessHoldsTheValueUnderOk) {
  EXPECT_EQ(testo(reply_json_bool(true)), R"({"ok":true})");
  EXPECT_EQ(testo(reply_json_bool(false)), R"({"ok":false})");
  EXPECT_EQ(testo(reply_json_opt_string(std::optional<std::string>{})), R"({"ok":null})");
  EXPECT_EQ(testo(reply_json_string(std::string("x"))), R"({"ok":"x"})");
  // Both unsigned maxima must come out digit for digit. 18446744073709551615 lies beyond the
  // integers a double can hold exactly, so a detour through floating point would show here.
  EXPECT_EQ(testo(reply_json_u32(std::uint32_t{4294967295u})), R"({"ok":4294967295})");
  EXPECT_EQ(testo(reply_json_u64(std::uint64_t{18446744073709551615u})), R"({"ok":18446744073709551615})");
  EXPECT_EQ(testo(reply_json_opt_u64(std::optional<std::uint64_t>{})), R"({"ok":null})");
  EXPECT_EQ(testo(reply_json_opt_u32(std::optional<std::uint32_t>{7})), R"({"ok":7})");
  EXPECT_EQ(testo(reply_json_text_list(std::vector<std::string>{})), R"({"ok":[]})");
}

TEST(Risposte, AnErrorWithACodeHasThreeMembersInKeyOrderAndOneWithoutHasItsTextAlone) {
  // The parameter "bea" appears twice in the result: filled into the Italian sentence and alone in
  // dettagli.
  const auto richiesta = guaio_from_client_error(client::errore<client::Codice::richiesta_da_accettare>("bea"));
  EXPECT_EQ(richiesta.code, "richiesta_da_accettare");
  EXPECT_EQ(testo(reply_json_bool(std::unexpected(richiesta))),
            R"({"code":"richiesta_da_accettare","dettagli":["bea"],"error":"«bea» ti ha scritto per primo: accetta la richiesta per rispondere"})");
  // A code without parameters still writes its empty list.
  EXPECT_EQ(testo(reply_json_bool(std::unexpected(Guaio{"e", {}, "c"}))), R"({"code":"c","dettagli":[],"error":"e"})");
  // Details travel only with a code.
  EXPECT_EQ(testo(reply_json_bool(std::unexpected(Guaio{"il nucleo si e' fermato a meta' della chiamata", {"x"}, ""}))),
            R"({"error":"il nucleo si e' fermato a meta' della chiamata"})");
  EXPECT_EQ(testo(reply_json_u64(std::unexpected(guaio_from_text("l'identificatore del gruppo non e' valido")))),
            R"({"error":"l'identificatore del gruppo non e' valido"})");
}

TEST(Risposte, TheNotReadyErrorPassesThroughAsStored) {
  const Guaio non_pronto{"l'archivio di questo PC aspetta la passphrase", {"uno", "due"}, "aspetta_la_passphrase"};
  EXPECT_EQ(testo(reply_json_opt_string(std::unexpected(non_pronto))),
            R"({"code":"aspetta_la_passphrase","dettagli":["uno","due"],"error":"l'archivio di questo PC aspetta la passphrase"})");
}

TEST(Pulizia, FileNamesAreCleanedOnlyBesideAMime) {
  // Without a mime beside it the filename keeps its U+202E. The input is a raw literal that the
  // JSON parser decodes, while the expected text is an ordinary literal holding the character
  // itself.
  EXPECT_EQ(testo(pulito(R"({"filename":"a\u202eb.txt"})")), "{\"filename\":\"a\u202eb.txt\"}");
  // This key is cleaned with no mime beside it. Its one NUL is dropped, and the empty result is
  // replaced by the word allegato.
  EXPECT_EQ(testo(pulito(R"({"anteprima_allegato":"\u0000"})")), R"({"anteprima_allegato":"allegato"})");
}

TEST(Pulizia, ANameCutShortKeepsItsMarkAfterItsFortyCharacters) {
  // Exactly 40 characters long, the limit for a name, so whatever a case appends lies past the
  // limit.
  const std::string quaranta = "Bruno Bianchi della Valle di Sopra e Sot";
  // Doubled braces are literal braces for fmt. The name goes into the JSON unescaped, so it must
  // hold no quote or backslash.
  const auto nome = [](std::string_view n) { return testo(pulito(fmt::format(R"({{"nome":"{}"}})", n))); };
  EXPECT_EQ(nome(quaranta + "…"), fmt::format(R"({{"nome":"{}…"}})", quaranta));
  // 43 characters go in: the two letters past the limit are cut and the final mark is kept. The
  // next case has the same letters without a mark, and the cut adds none.
  EXPECT_EQ(nome(quaranta + "to…"), fmt::format(R"({{"nome":"{}…"}})", quaranta));
  EXPECT_EQ(nome(quaranta + "to"), fmt::format(R"({{"nome":"{}"}})", quaranta));
  EXPECT_EQ(nome("Bea\u200b…"), R"({"nome":"Bea…"})");
  EXPECT_EQ(nome("\u200b…"), R"({"nome":"…"})");
  EXPECT_EQ(nome("…"), R"({"nome":"…"})");
}

TEST(Pulizia, NamesPeopleChoseAreCleanedAtAnyDepthAndAddressesNever) {
  EXPECT_EQ(testo(pulito(R"({"ok":{"chat":[{"nome_mostrato":"  Bea \u200b Rossi ","soprannome":null}]}})")),
            R"({"ok":{"chat":[{"nome_mostrato":"Bea Rossi","soprannome":null}]}})");
  // The root may be an array. A filename that cleans to nothing gets the fallback allegato, while
  // an empty display_name stays empty.
  EXPECT_EQ(testo(pulito(R"([{"allegato":{"filename":"\u202e","mime":"x"},"display_name":"\u200b"}])")),
            R"([{"allegato":{"filename":"allegato","mime":"x"},"display_name":""}])");
  // Tabs and newlines become a space and runs of spaces shrink to one. The output lists its keys
  // sorted, which is why nome_precedente comes before peer_name.
  EXPECT_EQ(testo(pulito(R"({"name":"a\tb","nome":"c\nd","peer_name":"e  f","nome_precedente":"g"})")),
            R"({"name":"a b","nome":"c d","nome_precedente":"g","peer_name":"e f"})");
  // A member's label is cleaned; an address text under the same keys stays as it is.
  const std::string indirizzo = "realm:PUBLIC/aci:6f1c1b0e-8a5e-4d8e-9b1e-2a7c5d3e4f10";
  // The zero-width space goes without leaving a gap, so who becomes "ab". The value under peer
  // keeps its outer spaces, since that key is not among the cleaned ones.
  EXPECT_EQ(testo(pulito(R"({"who":"a\u200bb","by":"c  d","sender":")" + indirizzo + R"(","peer":" x "})")),
            R"({"by":"c d","peer":" x ","sender":")" + indirizzo + R"(","who":"ab"})");
  // The error object's own members are not display texts.
  EXPECT_EQ(testo(pulito(R"({"code":"c","dettagli":["  a  "],"error":" b "})")),
            R"({"code":"c","dettagli":["  a  "],"error":" b "})");
}

}  // namespace
}  // namespace qv::varco

/*
 * Checks how stories, their settings and their announcement state are read from JSON and written
 * back. The tests build a wanted value, pair it with inputs and an expected text through
 * expect_reads_as, then run a table of malformed inputs through expect_fails. Inputs come as
 * objects and as arrays, so the order of a type's members is part of the format. allegato_json and
 * allegato describe one attachment as text and as a value, and must change together.
 */
#include <gtest/gtest.h>

#include <string>

#include "qv/protocol/messaggi/storie.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

using test::hex_run;

std::string allegato_json() {
  return R"({"id":"a1","key":")" + hex_run("01", 32) + R"(","plaintext_digest":")" + hex_run("02", 32) +
         R"(","size":3,"mime":"image/jpeg","filename":"f.jpg"})";
}
// The key is kept as hex text but the digest as bytes, so 32 bytes of 0x02 here match 64 hex
// digits in the text above.
AttachmentRef allegato() {
  AttachmentRef a;
  a.id = "a1";
  a.key = hex_run("01", 32);
  a.plaintext_digest = test::bytes32(0x02);
  a.size = 3;
  a.mime = "image/jpeg";
  a.filename = "f.jpg";
  return a;
}

// Missing lists and flags are written out with their defaults, while an absent testo is left out.
// The positional form still needs null in its place, or the 5 would be taken for the caption.
TEST(StoriaMia, RequiredMembersOnlyWritesEmptyListsAndNoCaption) {
  StoriaMia want;
  want.id = "s";
  want.allegato = allegato();
  want.tipo = TipoStoria::Video;
  want.pubblicata_alle_ms = 5;
  want.scade_alle_ms = 6;
  const std::string golden = R"({"id":"s","allegato":)" + allegato_json() +
                             R"(,"tipo":"video","pubblicata_alle_ms":5,"scade_alle_ms":6,"pubblico":[],)"
                             R"("consegnate":[],"da_consegnare":[],"ritirata":false,"viste":[],"niente_catture":false,)"
                             R"("ritiri_da_consegnare":[]})";
  test::expect_reads_as(R"({"id":"s","allegato":)" + allegato_json() +
                            R"(,"tipo":"video","testo":null,"pubblicata_alle_ms":5,"scade_alle_ms":6})",
                        want, golden);
  test::expect_reads_as(R"(["s",)" + allegato_json() + R"(,"video",null,5,6])", want, golden);

  want.testo = "ciao";
  want.viste = {{"a", 7}};
  want.da_consegnare = {{"p", "d"}};
  test::expect_reads_as(R"({"id":"s","allegato":)" + allegato_json() +
                            R"(,"tipo":"Foto","testo":"ciao","pubblicata_alle_ms":5,"scade_alle_ms":6,)"
                            R"("da_consegnare":[["p","d"]],"viste":[["a",7]]})",
                        [&] {
                          // An unknown type name does not fail the story: `Foto` is not `foto`, so
                          // it reads as Sconosciuto and is written back as `sconosciuto`, not as
                          // it came. A tipo that is no string, such as 1, does fail.
                          auto w = want;
                          w.tipo = TipoStoria::Sconosciuto;
                          return w;
                        }(),
                        R"({"id":"s","allegato":)" + allegato_json() +
                            R"(,"tipo":"sconosciuto","testo":"ciao","pubblicata_alle_ms":5,"scade_alle_ms":6,)"
                            R"("pubblico":[],"consegnate":[],"da_consegnare":[["p","d"]],"ritirata":false,)"
                            R"("viste":[["a",7]],"niente_catture":false,"ritiri_da_consegnare":[]})");

  // Ends in a comma with the object still open, so the cases can complete it; it already holds a
  // tipo, which makes a second one a duplicate.
  const std::string head = R"({"id":"s","allegato":)" + allegato_json() + R"(,"tipo":"foto",)";
  // Arrays of three and of four elements both report length 4: a missing testo is passed over, and
  // the first required member found absent is at index 4. A fourteenth element is reported as
  // trailing characters.
  const test::Malformed cases[] = {
      {R"(["s",)" + allegato_json() + R"(,"foto"])", "invalid length 4, expected struct StoriaMia with 13 elements"},
      {R"(["s",)" + allegato_json() + R"(,"foto",null])",
       "invalid length 4, expected struct StoriaMia with 13 elements"},
      {R"(["s",)" + allegato_json() + R"(,"foto",null,1,2,[],[],[],false,[],false,[],0])",
       "trailing characters"},
      {head + R"("pubblicata_alle_ms":1})", "missing field `scade_alle_ms`"},
      {R"({"id":"s","allegato":null,"tipo":"foto","pubblicata_alle_ms":1,"scade_alle_ms":2})",
       "invalid type: null, expected struct AttachmentRef"},
      {head + R"("pubblicata_alle_ms":1,"scade_alle_ms":2,"tipo":"foto"})", "duplicate field `tipo`"},
      {R"({"id":"s","allegato":)" + allegato_json() + R"(,"tipo":1,"pubblicata_alle_ms":1,"scade_alle_ms":2})",
       "expected value"},
      {head + R"("pubblicata_alle_ms":1,"scade_alle_ms":2,"viste":[["a",-1]]})",
       "invalid value: integer `-1`, expected u64"},
      {head + R"("pubblicata_alle_ms":1,"scade_alle_ms":2,"viste":[["a"]]})",
       "invalid length 1, expected a tuple of size 2"},
      {head + R"("pubblicata_alle_ms":1,"scade_alle_ms":2,"viste":[["a",1,2]]})", "trailing characters"},
  };
  for (const auto& c : cases) test::expect_fails<StoriaMia>(c);
  EXPECT_EQ(json::from_json<std::vector<StoriaMia>>("null").error().message,
            "invalid type: null, expected a sequence");
}

// When set, vista_alle_ms is written between vista and scaricata. The ten-element array ends with
// it, so scaricata takes its default. An array that stops after `foto`, its fourth element,
// reports length 5, again because testo is passed over.
TEST(StoriaRicevuta, AuthorRequiredAndViewTimeLeftOutWhenNone) {
  StoriaRicevuta want;
  want.id = "s";
  want.autore = "aut";
  want.allegato = allegato();
  want.tipo = TipoStoria::Testo;
  want.pubblicata_alle_ms = 5;
  want.scade_alle_ms = 6;
  const std::string golden = R"({"id":"s","autore":"aut","allegato":)" + allegato_json() +
                             R"(,"tipo":"testo","pubblicata_alle_ms":5,"scade_alle_ms":6,"niente_catture":false,)"
                             R"("vista":false,"scaricata":false})";
  test::expect_reads_as(golden, want, golden);
  test::expect_reads_as(R"({"id":"s","autore":"aut","allegato":)" + allegato_json() +
                            R"(,"tipo":"testo","pubblicata_alle_ms":5,"scade_alle_ms":6,"vista_alle_ms":null})",
                        want, golden);
  want.vista = true;
  want.vista_alle_ms = 9;
  test::expect_reads_as(R"(["s","aut",)" + allegato_json() + R"(,"testo",null,5,6,false,true,9])", want,
                        R"({"id":"s","autore":"aut","allegato":)" + allegato_json() +
                            R"(,"tipo":"testo","pubblicata_alle_ms":5,"scade_alle_ms":6,"niente_catture":false,)"
                            R"("vista":true,"vista_alle_ms":9,"scaricata":false})");

  const test::Malformed cases[] = {
      {R"({"id":"s","allegato":)" + allegato_json() + R"(,"tipo":"foto","pubblicata_alle_ms":1,"scade_alle_ms":2})",
       "missing field `autore`"},
      {R"(["s","aut",)" + allegato_json() + R"(,"foto"])",
       "invalid length 5, expected struct StoriaRicevuta with 11 elements"},
  };
  for (const auto& c : cases) test::expect_fails<StoriaRicevuta>(c);
}

// ricevute_visione defaults to true, so falling back to false for a missing boolean would turn it
// off; `{}` and `[true]` check this for objects and arrays.
TEST(Impostazioni, ViewReceiptsDefaultToOnInBothForms) {
  const std::string all_default =
      R"({"spente":false,"ricevute_visione":true,"eccezioni_ricevute":{},"pubblico_scelto":null,)"
      R"("pubblico_tutti":false,"esclusi":[],"silenziati":[]})";
  test::expect_reads_as("{}", Impostazioni{}, all_default);
  Impostazioni spente;
  spente.spente = true;
  // The five characters from offset 10 are the `false` after `{"spente":`, so this relies on
  // spente being written first.
  test::expect_reads_as("[true]", spente, std::string(all_default).replace(10, 5, "true"));
  Impostazioni no_receipts;
  no_receipts.ricevute_visione = false;
  // The input repeats `b`, and the last value, true, is kept. The empty pubblico_scelto set below
  // is written as `[]`, distinct from the null of an unset one.
  no_receipts.eccezioni_ricevute = {{"a", false}, {"b", true}};
  no_receipts.pubblico_scelto = std::vector<std::string>{};
  test::expect_reads_as(R"({"ricevute_visione":false,"eccezioni_ricevute":{"b":false,"a":false,"b":true},)"
                        R"("pubblico_scelto":[]})",
                        no_receipts,
                        R"({"spente":false,"ricevute_visione":false,"eccezioni_ricevute":{"a":false,"b":true},)"
                        R"("pubblico_scelto":[],"pubblico_tutti":false,"esclusi":[],"silenziati":[]})");
  Impostazioni two;
  two.ricevute_visione = false;
  test::expect_reads_as("[false,false]", two, json::to_json(two));

  const test::Malformed cases[] = {
      {R"([false,true,{},null,false,[],[],1])", "trailing characters"},
      {R"({"spente":null})", "invalid type: null, expected a boolean"},
      {R"({"eccezioni_ricevute":{"a":1}})", "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) test::expect_fails<Impostazioni>(c);
}

// An absent detta is written as null, unlike testo and vista_alle_ms above, which are left out.
TEST(Annuncio, AllMembersWrittenWithNullWhenNothingAnnounced) {
  const std::string all_default =
      R"({"attive":false,"fratelli":{},"detta":null,"pausa_fino_ms":0,"firmato":false,"da_un_fratello_ms":0,)"
      R"("da_un_fratello_in_attesa_fino_ms":0})";
  test::expect_reads_as("{}", Annuncio{}, all_default);
  Annuncio a;
  a.attive = true;
  // 34359738368 is 2 to the power of 35, so it would not survive in 32 bits; the 0 for d2 shows
  // that a zero entry is still written.
  a.fratelli = {{"d1", 34359738368}, {"d2", 0}};
  a.detta = 34359738368;
  a.da_un_fratello_in_attesa_fino_ms = 4;
  const std::string golden =
      R"({"attive":true,"fratelli":{"d1":34359738368,"d2":0},"detta":34359738368,"pausa_fino_ms":0,)"
      R"("firmato":false,"da_un_fratello_ms":0,"da_un_fratello_in_attesa_fino_ms":4})";
  test::expect_reads_as(R"({"da_un_fratello_in_attesa_fino_ms":4,"fratelli":{"d2":0,"d1":34359738368},)"
                        R"("detta":34359738368,"attive":true})",
                        a, golden);
  test::expect_reads_as(R"([true,{"d1":34359738368,"d2":0},34359738368,0,false,0,4])", a, golden);

  // The type has seven members, so the eighth element of the last array is one too many.
  const test::Malformed cases[] = {
      {R"({"fratelli":{"d":-1}})", "invalid value: integer `-1`, expected u64"},
      {R"({"attive":1})", "invalid type: integer `1`, expected a boolean"},
      {R"([false,{},null,0,false,0,0,0])", "trailing characters"},
  };
  for (const auto& c : cases) test::expect_fails<Annuncio>(c);
}

}  // namespace
}  // namespace qv::protocol

// The contact record against its exact texts: the four required members, the defaults an
// older record reads with, the photo left out, and the positional form's lengths.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/protocol/messaggi/contact.hpp"
#include "stored_outcome.hpp"

namespace json = qv::protocol::json;
using qv::protocol::Contact;
using stored::Case;

namespace {

// Its 72 characters count towards the columns expected in the malformed cases, as do the lengths
// of kIdentity and the username.
constexpr std::string_view kAddress =
    R"({"realm":{"kind":"public"},"aci":"0a1b2c3d-0000-4000-8000-00000000000f"})";
constexpr std::string_view kIdentity =
    R"({"verifying":"0101010101010101010101010101010101010101010101010101010101010101","dh":"0202020202020202020202020202020202020202020202020202020202020202"})";

// The smallest object that reads: address, username, identity and verified. Extra members go in
// before the closing brace and have to bring their leading comma. Doubled braces are how fmt
// writes a literal one.
std::string minimal(std::string_view extra = "") {
  return fmt::format(R"({{"address":{},"username":"anna","identity":{},"verified":false{}}})", kAddress, kIdentity,
                     extra);
}

// The whole record as written, with the members between `verified` and `foto` given.
std::string written(std::string_view nome = "null", std::string_view chiamate = "null", std::string_view foto = "") {
  // A photo has to be passed with its name and a trailing comma, because the slot stands directly
  // before foto_versione. When it is empty the member is missing altogether, unlike the other
  // optional ones here, which are written as null.
  return fmt::format(
      R"({{"address":{},"username":"anna","nome_mostrato":{},"profilo_versione":0,"soprannome":null,"nome_precedente":null,"nome_cambiato_at_ms":null,"cambi_nome_ms":[],"identity":{},"verified":false,"pinned":false,"muted_until_ms":null,"archived":false,"manual_unread":false,"identity_changed_at_ms":null,"stato_at_ms":null,"blocked":false,"chiamate":{},"inviti":null,"pausa_fino_ms":null,"sua_pausa_fino_ms":null,"gli_avevo_scritto":false,"mi_aveva_scritto":false,"richiesta":false,"rifiutata":false,{}"foto_versione":0,"foto_pronta":false,"mostra_cerchio":false,"foto_cambiata_at_ms":null,"foto_rinnovo_chiesto":0}})",
      kAddress, nome, kIdentity, chiamate, foto);
}

constexpr std::string_view kFoto =
    R"({"id":"f","key":"k","plaintext_digest":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff","size":1,"mime":"image/jpeg","filename":"f.jpg"})";

// Each input is read and written back, so the expected text shows the default of every member the
// input lacks. For chiamate, false and null stay distinct: false is kept, while null is the same
// as a missing member. The positional row stops at its tenth element, verified, and the rest take
// their defaults. The last row shows that a written record reads back to the same text.
TEST(Contact, OlderRecordsReadWithTheDefaults) {
  const std::vector<Case> cases = {
      {minimal(), written()},
      {minimal(R"(,"foto":null)"), written()},
      {minimal(R"(,"nome_mostrato":"Anna","nuovo":{"x":[1]})"), written(R"("Anna")")},
      {minimal(R"(,"chiamate":false)"), written("null", "false")},
      {minimal(R"(,"chiamate":null)"), written()},
      {minimal(std::string(R"(,"foto":)") + std::string(kFoto)), written("null", "null", std::string(R"("foto":)") + std::string(kFoto) + ",")},
      {fmt::format(R"([{},"anna",null,0,null,null,null,[],{},false])", kAddress, kIdentity), written()},
      {minimal() + "\r\n\t ", written()},
      {written(), written()},
  };
  for (const auto& c : cases) EXPECT_EQ(stored::outcome<Contact>(c.input), c.outcome) << c.input;
}

// The columns pin where reading stops. minimal() is 283 characters long, so an x after it is
// reported at 284, and a missing member is reported at the closing brace, since only there is it
// known to be missing.
TEST(Contact, MalformedRecordsFail) {
  const std::string id = std::string(kIdentity);
  // In the positional rows the length reported is the index of the first required element that is
  // missing, not the number given. With three elements, indexes 2 to 7 take defaults and identity
  // at index 8 fails, so the error says 8; with nine, verified fails at index 9.
  const std::vector<Case> cases = {
      {fmt::format(R"({{"address":{},"username":"anna","identity":{}}})", kAddress, id), "missing field `verified` at line 1 column 266"},
      {fmt::format(R"({{"address":{},"username":"anna"}})", kAddress), "missing field `identity` at line 1 column 102"},
      {fmt::format(R"({{"username":"anna","identity":{},"verified":true}})", id), "missing field `address` at line 1 column 199"},
      {minimal(R"(,"muted_until_ms":-1)"), "invalid value: integer `-1`, expected u64 at line 1 column 302"},
      {minimal(R"(,"profilo_versione":1.5)"), "invalid type: floating point `1.5`, expected u64 at line 1 column 305"},
      {minimal(R"(,"pinned":true,"pinned":true)"), "duplicate field `pinned` at line 1 column 305"},
      {minimal(R"(,"pinned":null)"), "invalid type: null, expected a boolean at line 1 column 296"},
      {minimal(R"(,"cambi_nome_ms":null)"), "invalid type: null, expected a sequence at line 1 column 303"},
      {minimal() + "x", "trailing characters at line 1 column 284"},
      {fmt::format(R"({{"address":{},"username":"anna","identity":{{"verifying":"0101","dh":"02"}},"verified":false}})", kAddress),
       "attesi 32 byte at line 1 column 132"},
      {"[]", "invalid length 0, expected struct Contact with 32 elements at line 1 column 2"},
      {fmt::format("[{}]", kAddress), "invalid length 1, expected struct Contact with 32 elements at line 1 column 74"},
      {fmt::format(R"([{},"anna",null])", kAddress), "invalid length 8, expected struct Contact with 32 elements at line 1 column 86"},
      {fmt::format(R"([{},"anna",null,0,null,null,null,[],{}])", kAddress, id),
       "invalid length 9, expected struct Contact with 32 elements at line 1 column 259"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored::outcome<Contact>(c.input), c.outcome) << c.input;
}

// Starts from a minimal record with a photo and sets the other members to values other than those
// minimal() gives, so that one lost in writing or reading shows up in the comparison.
TEST(Contact, EveryMemberRoundTrips) {
  auto c = *json::from_json<Contact>(minimal(std::string(R"(,"foto":)") + std::string(kFoto)));
  c.nome_mostrato = "Anna";
  c.profilo_versione = 4;
  // GCC 12 at -O2 reports a false overlap when a short text is assigned to a string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  c.soprannome = "A";
#pragma GCC diagnostic pop
  c.nome_precedente = "Annina";
  c.nome_cambiato_at_ms = 9;
  // The last number is the largest 64-bit value, which would come back changed if it passed
  // through a double on the way.
  c.cambi_nome_ms = {1, 2, 18446744073709551615ULL};
  c.verified = true;
  c.pinned = c.archived = c.manual_unread = c.blocked = true;
  c.muted_until_ms = 10;
  c.identity_changed_at_ms = 11;
  c.stato_at_ms = 12;
  c.chiamate = false;
  c.inviti = true;
  c.pausa_fino_ms = 13;
  c.sua_pausa_fino_ms = 14;
  c.gli_avevo_scritto = c.mi_aveva_scritto = c.richiesta = c.rifiutata = true;
  c.foto_versione = 2;
  c.foto_pronta = c.mostra_cerchio = true;
  c.foto_cambiata_at_ms = 15;
  c.foto_rinnovo_chiesto = 3;
  c.nome_tagliato = false;
  const auto text = json::to_json(c);
  auto back = json::from_json<Contact>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, c);
  // Reads the same text through a buffered value as well, which has to give the identical record
  // when written again.
  auto held = stored::outcome<Contact>(text, json::ValueForm::Buffered);
  EXPECT_EQ(held, text);
}

}  // namespace

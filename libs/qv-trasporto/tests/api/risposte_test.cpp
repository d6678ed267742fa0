/*
 * Checks how a reply becomes either a parsed JSON value or an ErroreApi, and which replies are
 * worth another attempt. Canned replies built by reply go through read_api_json or read_reply,
 * where the status separates success from error and the body supplies the value or the error's
 * details. The last tests cover the helpers that derive idempotency keys and build the token body.
 */
#include "qv/trasporto/api/risposte.hpp"

#include <gtest/gtest.h>

#include "qv/protocol/json.hpp"
#include "qv/trasporto/api/chiavi.hpp"

namespace qv::trasporto {
namespace {

// Wraps status and body as a successful transport result with no headers, so the errors seen below
// come from reading the reply.
EsitoApi reply(std::uint16_t status, std::string_view corpo) {
  return NativeResponse{status, {}, Bytes(corpo.begin(), corpo.end())};
}

TEST(RisposteTest, ErrorRepliesAndTheServicesCodes) {
  struct Caso {
    std::uint16_t status;
    std::string_view corpo;
    ErroreApi atteso;
  };
  using K = ErroreApi::Kind;
  // A recognised code decides the kind. Otherwise the error text is kept with the status, and
  // where that is missing, is not a string or is followed by extra data, the whole body is kept.
  // Codes are case-sensitive: Server_senza_spazio is unknown. Statuses 199 and 300 lie just
  // outside the success range, so even the valid JSON [] is an error at 300.
  for (const auto& c : std::vector<Caso>{
           {403, R"({"error":"x","codice":"destinatario_sospeso"})", {K::DestinatarioSospeso}},
           {409, R"({"error":"preso","codice":"collegamento_occupato"})", {K::CollegamentoOccupato}},
           {410, R"({"codice":"attivazione_scaduta"})", {K::CollegamentoScaduto}},
           {507, R"( {"codice":"server_senza_spazio"} )", {K::ServerSenzaSpazio}},
           {429, R"({"codice":"troppi_allegati_aperti"})", {K::TroppiAllegatiAperti}},
           {403, R"({"codice":"quota_allegati_esaurita"})", {K::QuotaAllegatiEsaurita}},
           {410, R"({"codice":"dispositivo_superato"})", {K::DispositivoSuperato}},
           {400, R"({"error":"quota","codice":"sconosciuto"})", ErroreApi::server(400, "quota")},
           {400, R"({"error":"solo testo"})", ErroreApi::server(400, "solo testo")},
           {422, R"({"error":"x","codice":"idempotenza_altra_richiesta"})", ErroreApi::server(422, "x")},
           {400, R"({"codice":"Server_senza_spazio"})", ErroreApi::server(400, R"({"codice":"Server_senza_spazio"})")},
           {500, "guasto interno", ErroreApi::server(500, "guasto interno")},
           {500, R"({"codice":7})", ErroreApi::server(500, R"({"codice":7})")},
           {500, R"({"error":{"a":1}})", ErroreApi::server(500, R"({"error":{"a":1}})")},
           {500, R"({"error":"x"} {})", ErroreApi::server(500, R"({"error":"x"} {})")},
           {500, "", ErroreApi::server(500, "")},
           {300, "[]", ErroreApi::server(300, "[]")},
           {199, "", ErroreApi::server(199, "")},
       }) {
    EXPECT_EQ(read_api_json(reply(c.status, c.corpo)), std::unexpected(c.atteso)) << c.status << " " << c.corpo;
  }
}

TEST(RisposteTest, TheUpgradeStatusHasItsOwnCode) {
  auto e = api_error_from_reply(426, "aggiorna");
  EXPECT_EQ(e.codice(), "aggiornamento_richiesto");
  EXPECT_EQ(e.pezzi(), (std::vector<std::string>{"426", "aggiorna"}));
  EXPECT_EQ(api_error_from_reply(400, "x").codice(), "server");
}

TEST(RisposteTest, SuccessBodiesAreReadStrictly) {
  EXPECT_TRUE(read_api_json(reply(201, R"( {"a":1} )")));
  EXPECT_TRUE(read_api_json(reply(299, "[]")));
  // White space around the value is allowed, a second value or stray text after it is not. Such a
  // reply counts as a network error although its status was 200.
  for (auto corpo : {"", "non json", R"({"a":1} {"b":2})", R"({"a":1}x)"}) {
    auto esito = read_api_json(reply(200, corpo));
    ASSERT_FALSE(esito) << corpo;
    EXPECT_EQ(esito.error().kind, ErroreApi::Kind::Rete);
    EXPECT_TRUE(esito.error().testo.starts_with("risposta illeggibile: ")) << esito.error().testo;
  }
}

TEST(RisposteTest, ARecordMissingARequiredMemberIsUnreadable) {
  struct Epoca {
    std::uint64_t epoch = 0;
  };
  // Returns the same Epoca for every non-empty object, since the test needs just the
  // missing-member path.
  auto leggi = [](std::string_view t) -> protocol::json::Result<Epoca> {
    auto v = protocol::json::parse_value(t);
    if (!v) return std::unexpected(v.error());
    const auto* o = v->get_if<protocol::json::Value::Object>();
    if (!o || o->empty()) return std::unexpected(protocol::json::missing_field("epoch"));
    return Epoca{1};
  };
  auto esito = read_reply<Epoca>(reply(200, "{}"), leggi);
  EXPECT_EQ(esito, std::unexpected(ErroreApi::rete("risposta illeggibile: missing field `epoch`")));
  // An error already present passes through unchanged, without the unreadable-reply prefix.
  EXPECT_EQ(read_reply<Epoca>(std::unexpected(ErroreApi{ErroreApi::Kind::PassaggioInCorso}), leggi),
            std::unexpected(ErroreApi{ErroreApi::Kind::PassaggioInCorso}));
}

TEST(RisposteTest, InvalidUtf8IsReplacedNotRefused) {
  // The literal is split because the hex escape would otherwise swallow the letters caff. The
  // stray 0xFF and the cut-off 0xC3 each become one U+FFFD.
  auto e = read_api_json(reply(500, "\xff" "caff\xC3"));
  EXPECT_EQ(e, std::unexpected(ErroreApi::server(500, "\xEF\xBF\xBD" "caff\xEF\xBF\xBD")));
  auto v = read_api_json(reply(200, "\"a\xC0\xAF\""));
  ASSERT_TRUE(v);
  // Neither 0xC0 nor the lone 0xAF can start a UTF-8 character, so two replacements appear, not
  // one.
  EXPECT_EQ(*v->get_if<std::string>(), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(RisposteTest, WhichAnswersAreWorthRetrying) {
  struct Caso {
    std::uint16_t status;
    std::string_view corpo;
    bool si;
  };
  // For 502 and 504 the body does not matter; a 503 needs the string code non_attivo or
  // esito_incerto, and the number 1 does not count.
  for (auto c : {Caso{502, "", true}, Caso{504, "<html>", true}, Caso{503, R"({"codice":"non_attivo"})", true},
                 Caso{503, R"({"codice":"esito_incerto"})", true}, Caso{503, R"({"codice":"altro"})", false},
                 Caso{503, "<html>", false}, Caso{503, R"({"codice":1})", false}, Caso{500, "", false},
                 Caso{429, "", false}}) {
    EXPECT_EQ(retryable_reply(c.status, c.corpo), c.si) << c.status << " " << c.corpo;
  }
}

TEST(RisposteTest, TheHealthProbe) {
  EXPECT_TRUE(probe_says_attivo(R"({"attivo":true})"));
  EXPECT_TRUE(probe_says_attivo(" {\"attivo\":true}\r\n\t"));
  // The member must be the boolean true: 1 is refused, and so is an otherwise valid object with a
  // trailing x.
  for (auto t : {R"({"attivo":1})", "[true]", "", R"({"attivo":true}x)", R"({"attivo":false})", "{}"}) {
    EXPECT_FALSE(probe_says_attivo(t)) << t;
  }
}

TEST(ChiaviTest, KeysOfPiecesAndClosings) {
  auto pezzo = piece_idempotency_key("blob", "gettone", 0);
  EXPECT_EQ(pezzo.size(), 32u);
  // Equal inputs must give equal keys, otherwise a repeated piece would look like a new request.
  EXPECT_EQ(pezzo, piece_idempotency_key("blob", "gettone", 0));
  EXPECT_NE(pezzo, piece_idempotency_key("blob", "gettone", 1));
  EXPECT_NE(pezzo, closing_idempotency_key("blob", "gettone"));
  // The lengths keep the fields apart.
  EXPECT_NE(piece_idempotency_key("ab", "c", 0), piece_idempotency_key("a", "bc", 0));
}

TEST(ChiaviTest, TheTokenBody) {
  auto corpo = token_body("g\"1");
  // The quote in the token is escaped, so the body stays valid JSON.
  EXPECT_EQ(std::string(corpo.body.begin(), corpo.body.end()), R"({"gettone":"g\"1"})");
  EXPECT_EQ(corpo.content_type, "application/json");
  auto id = random_request_id();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace qv::trasporto

/*
 * Exercises the checks on what two call peers exchange: session descriptions, ICE candidates in
 * JSON and screen messages, along with the helpers that strip, limit and summarise SDP text. The
 * checks return the defect found, or nullopt when the text passes. Small builders assemble valid
 * input, and each case then spoils one aspect of it. Candidates are also tested in the writing
 * direction, where accepted text must read back as the same line. Samples for webrtcbin and wrtc
 * confirm that the rules accept those stacks' output.
 */
#include "qv/chiamata/controlli/controlli.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qv/test/descrizioni_webrtcbin.hpp"
#include "qv/test/descrizioni_wrtc.hpp"

namespace qv::chiamata {
namespace {

// coppie(3) gives "AB:AB:AB". A SHA-256 digest has 32 bytes, so 32 pairs make a well-formed
// fingerprint and 31 or 33 a malformed one.
std::string coppie(int quante, std::string_view coppia = "AB") {
  std::string out;
  for (int i = 0; i < quante; ++i) out += fmt::format("{}{}", i ? ":" : "", coppia);
  return out;
}

// Puts three session lines ahead of righe, which must bring its own line ends; the cases use both
// CRLF and bare LF.
std::string sdp_con(std::string righe) { return "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\n" + righe; }

// nome also becomes the test's name, so it has to stay unique after the character replacement done
// at instantiation.
struct CasoSdp {
  std::string nome;
  std::string sdp;
  std::optional<DifettoDelSegnale> atteso;
};

class ControllaSdp : public ::testing::TestWithParam<CasoSdp> {};

TEST_P(ControllaSdp, GivesTheFirstDefect) { EXPECT_EQ(controlla_sdp(GetParam().sdp), GetParam().atteso); }

std::vector<CasoSdp> casi_sdp() {
  const auto buona = "a=fingerprint:sha-256 " + coppie(32) + "\r\n";
  std::string lunga = sdp_con(buona);
  // Pads with one long unterminated line to exactly 16385 bytes. The padding is computed from the
  // present size, so the total holds if the builders change.
  lunga += std::string(16385 - lunga.size(), 'x');
  std::string righe;
  // Together with the three lines of sdp_con and the fingerprint line, these 510 make 514 lines,
  // while the byte size stays far below the other limit.
  for (int i = 0; i < 510; ++i) righe += "a=x\n";
  // The expected defects separate three situations. A hash other than sha-256, even as the sole
  // fingerprint, counts as ImpronteDiverse, as do two differing values. A wrong number or width of
  // pairs is ImprontaStorta, and no fingerprint line at all is SenzaImpronta. Letter case matters
  // in the "a=fingerprint" prefix but not in the hash name or the pairs. In "coppia di tre" the
  // odd group plus 31 pairs still makes 32 groups, so only the width is wrong.
  return {
      {"una impronta", sdp_con(buona), std::nullopt},
      {"nome e coppie maiuscoli", sdp_con("a=fingerprint:SHA-256 " + coppie(32, "AF") + "\n"), std::nullopt},
      {"due impronte uguali a meno delle maiuscole",
       sdp_con(buona + "a=fingerprint:sha-256 " + coppie(32, "ab") + "\n"), std::nullopt},
      {"due impronte diverse", sdp_con(buona + "a=fingerprint:sha-256 " + coppie(32, "CD") + "\n"),
       DifettoDelSegnale::ImpronteDiverse},
      {"altro hash", sdp_con("a=fingerprint:sha-1 " + coppie(20) + "\n"), DifettoDelSegnale::ImpronteDiverse},
      {"md5", sdp_con("a=fingerprint:md5 " + coppie(16) + "\n"), DifettoDelSegnale::ImpronteDiverse},
      {"finisce dopo il nome", sdp_con("a=fingerprint:sha-256\n"), DifettoDelSegnale::ImpronteDiverse},
      {"31 coppie", sdp_con("a=fingerprint:sha-256 " + coppie(31) + "\n"), DifettoDelSegnale::ImprontaStorta},
      {"33 coppie", sdp_con("a=fingerprint:sha-256 " + coppie(33) + "\n"), DifettoDelSegnale::ImprontaStorta},
      {"coppia di tre", sdp_con("a=fingerprint:sha-256 ABC:" + coppie(31) + "\n"), DifettoDelSegnale::ImprontaStorta},
      {"coppia di uno", sdp_con("a=fingerprint:sha-256 A:" + coppie(31) + "\n"), DifettoDelSegnale::ImprontaStorta},
      {"spazio in coda", sdp_con("a=fingerprint:sha-256 " + coppie(32) + " \n"), DifettoDelSegnale::ImprontaStorta},
      {"prefisso in maiuscolo non conta", sdp_con("A=FINGERPRINT:sha-256 " + coppie(32) + "\n"),
       DifettoDelSegnale::SenzaImpronta},
      {"senza impronta", sdp_con("m=audio 9 UDP/TLS/RTP/SAVPF 111\n"), DifettoDelSegnale::SenzaImpronta},
      // The call window's stack skips blanks before a line and after its "a=": what it reads as a
      // fingerprint is checked as one.
      {"seconda impronta diversa dopo uno spazio", sdp_con(buona + " a=fingerprint:sha-256 " + coppie(32, "CD") + "\n"),
       DifettoDelSegnale::ImpronteDiverse},
      {"seconda impronta diversa dopo un tab", sdp_con(buona + "\ta=fingerprint:sha-256 " + coppie(32, "CD") + "\n"),
       DifettoDelSegnale::ImpronteDiverse},
      {"seconda impronta diversa dopo a= e uno spazio",
       sdp_con(buona + "a= fingerprint:sha-256 " + coppie(32, "CD") + "\n"), DifettoDelSegnale::ImpronteDiverse},
      {"seconda impronta uguale dopo uno spazio", sdp_con(buona + " a=fingerprint:sha-256 " + coppie(32) + "\n"),
       std::nullopt},
      {"sola impronta dopo uno spazio", sdp_con("  a=fingerprint:sha-256 " + coppie(32) + "\n"), std::nullopt},
      {"impronta storta dopo uno spazio", sdp_con(buona + " a=fingerprint:sha-256 " + coppie(31) + "\n"),
       DifettoDelSegnale::ImprontaStorta},
      {"16385 byte", lunga, DifettoDelSegnale::Tetti},
      {"non comincia con v=0", "o=- 1 2\r\n" + buona, DifettoDelSegnale::Tetti},
      {"513 righe", sdp_con(buona + righe), DifettoDelSegnale::Tetti},
      {"offerta di webrtcbin", std::string(test::webrtcbin::kOfferta), std::nullopt},
      {"risposta di webrtcbin", std::string(test::webrtcbin::kRisposta), std::nullopt},
      {"offerta di wrtc", std::string(test::wrtc::kOfferta), std::nullopt},
      {"risposta di wrtc", std::string(test::wrtc::kRisposta), std::nullopt},
  };
}

INSTANTIATE_TEST_SUITE_P(Casi, ControllaSdp, ::testing::ValuesIn(casi_sdp()), [](const auto& parametro) {
  std::string nome;
  // GoogleTest wants parameter names of letters, digits and underscores, so "16385 byte" becomes
  // "16385_byte". The cast is needed because isalnum is undefined for negative char values.
  for (char c : parametro.param.nome) nome.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return nome;
});

// A bool is enough here because every refusal of a candidate gives the same defect,
// CandidatoStorto.
struct CasoCandidato {
  std::string testo;
  bool buono;
};

class ControllaCandidato : public ::testing::TestWithParam<CasoCandidato> {};

TEST_P(ControllaCandidato, AcceptsOnlyTheThreeMembers) {
  auto difetto = controlla_candidato(GetParam().testo);
  if (GetParam().buono) {
    EXPECT_EQ(difetto, std::nullopt);
  } else {
    EXPECT_EQ(difetto, DifettoDelSegnale::CandidatoStorto);
  }
}

// The rows fix the accepted form: an object with sdp and indice required and mid optional or null.
// The line must start with "candidate:" and hold no line break, indice must be a plain
// non-negative integer, and mid may have 64 bytes but not 65. Unlike in a screen message, an
// unknown member is refused. The rows with a repeated member show that a bad second value spoils
// the text even after a good first one.
INSTANTIATE_TEST_SUITE_P(
    Casi, ControllaCandidato,
    ::testing::Values(
        CasoCandidato{R"({"sdp":"candidate:1 1 udp 2122260223 192.0.2.1 5000 typ host","indice":0,"mid":"0"})", true},
        CasoCandidato{R"({"sdp":"candidate:","indice":0})", true},
        CasoCandidato{R"({"sdp":"candidate:1","indice":3,"mid":null})", true},
        CasoCandidato{R"(  {"indice":0,"sdp":"candidate:1"}  )", true},
        CasoCandidato{R"({"sdp":"candidate:1","indice":-1})", false},
        CasoCandidato{R"({"sdp":"candidate:1","indice":1.5})", false},
        CasoCandidato{R"({"sdp":"candidate:1","indice":0,"altro":1})", false},
        CasoCandidato{R"({"sdp":"candidate:1","indice":0,"mid":")" + std::string(65, 'm') + "\"}", false},
        CasoCandidato{R"({"sdp":"candidate:1","indice":0,"mid":")" + std::string(64, 'm') + "\"}", true},
        CasoCandidato{R"({"sdp":"candidate","indice":0})", false},
        CasoCandidato{R"({"sdp":"candidate:1\r\na=x","indice":0})", false},
        CasoCandidato{R"({"indice":0})", false},
        CasoCandidato{R"({"sdp":"candidate:1"})", false},
        CasoCandidato{R"(["candidate:1",0])", false},
        CasoCandidato{R"({"sdp":"candidate:1","indice":0} x)", false},
        CasoCandidato{R"({"sdp":"candidate:1","indice":0,})", false},
        CasoCandidato{R"({"sdp":"candidate:1","indice":1e2})", false},
        CasoCandidato{R"({"sdp":"candidate:1","indice":"0"})", false},
        CasoCandidato{R"({"sdp":"candidate:1","indice":0,"mid":5})", false},
        CasoCandidato{R"({"sdp":"candidate:1","indice":0,"mid":[1]})", false},
        CasoCandidato{R"({"sdp":"candidate:1","indice":0,"sdp":null})", false},
        CasoCandidato{R"({"sdp":"candidate:1","indice":0,"indice":-1})", false},
        CasoCandidato{R"({"sdp":"candidate:1\n","indice":0})", false},
        CasoCandidato{"{\"sdp\":\"candidate:1 \xff\",\"indice\":0}", false},
        CasoCandidato{R"({"sdp":"candidate:1","indice":0)", false},
        CasoCandidato{R"("candidate:1")", false},
        CasoCandidato{"", false},
        CasoCandidato{R"({"sdp":"candidate:)" + std::string(2049, 'x') + R"(","indice":0})", false}));

// The line the table masks afterwards: the last "sdp" of the text, as a sorted form keeps it, its
// escapes decoded; a text the check refuses gives no line.
TEST(LeggiCandidato, GivesTheLastSdpLineOfAPassingText) {
  // riga holds either the decoded line or the defect, so accepted and refused texts share one
  // table and one comparison.
  struct Caso {
    std::string testo;
    std::expected<std::string, DifettoDelSegnale> riga;
  };
  const std::vector<Caso> casi{
      {R"({"indice":0,"sdp":"candidate:1 1 udp 1 192.0.2.1 5000 typ host"})", "candidate:1 1 udp 1 192.0.2.1 5000 typ host"},
      {R"({"sdp":"candidate:primo","indice":0,"sdp":"candidate:secondo"})", "candidate:secondo"},
      {R"({"sdp":"candidate:\u0031 typ relay","indice":0})", "candidate:1 typ relay"},
      {R"({"sdp":"candidate:1","sdp":"altro","indice":0})", std::unexpected(DifettoDelSegnale::CandidatoStorto)},
      {R"({"sdp":"candidate:1"})", std::unexpected(DifettoDelSegnale::CandidatoStorto)},
  };
  for (const auto& [testo, riga] : casi) EXPECT_TRUE(leggi_candidato(testo) == riga) << testo;
}

// The window's own candidate, member by member, under the same rules; what passes is written in the
// one form a peer reads, and the peer's check gives back the same line.
TEST(TestoDelCandidatoLocale, ChecksTheMembersAndWritesTheTextAPeerReads) {
  const std::string riga = "candidate:1 1 udp 1 192.0.2.1 5000 typ host";
  const auto storto = std::unexpected(DifettoDelSegnale::CandidatoStorto);
  struct Caso {
    std::optional<std::uint64_t> indice;
    std::optional<std::string> mid;
    std::string riga;
    std::expected<std::string, DifettoDelSegnale> testo;
  };
  const std::vector<Caso> casi{
      {0, "0", riga, R"({"indice":0,"mid":"0","sdp":")" + riga + "\"}"},
      {7, std::nullopt, riga, R"({"indice":7,"mid":null,"sdp":")" + riga + "\"}"},
      {0, std::nullopt, "candidate:", R"({"indice":0,"mid":null,"sdp":"candidate:"})"},
      {0, std::string(64, 'm'), riga, R"({"indice":0,"mid":")" + std::string(64, 'm') + R"(","sdp":")" + riga + "\"}"},
      {0, std::nullopt, "candidate:\"\\\t", R"({"indice":0,"mid":null,"sdp":"candidate:\"\\\t"})"},
      {0, "a\"b", riga, R"({"indice":0,"mid":"a\"b","sdp":")" + riga + "\"}"},
      {0, std::nullopt, "candidate:\u00e8 \x7f", "{\"indice\":0,\"mid\":null,\"sdp\":\"candidate:\u00e8 \x7f\"}"},
      {std::nullopt, "0", riga, storto},
      {0, std::string(65, 'm'), riga, storto},
      {0, std::nullopt, "candidate", storto},
      {0, std::nullopt, "a=" + riga, storto},
      {0, std::nullopt, riga + "\r\na=x", storto},
      {0, std::nullopt, riga + "\n", storto},
      {0, std::nullopt, "", storto},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    const auto testo = testo_del_candidato_locale(c.indice, c.mid, c.riga);
    EXPECT_TRUE(testo == c.testo) << (testo ? *testo : "storto");
    // Only accepted text can be read back; for refused members there is no text to pass on.
    if (testo) {
      EXPECT_TRUE(leggi_candidato(*testo) == c.riga);
    }
  }
}

// The bound holds for the text as written, escapes included.
TEST(TestoDelCandidatoLocale, TheBoundIs2048BytesOfTheWrittenText) {
  // Measures the fixed part of the written text instead of assuming it.
  // {"indice":0,"mid":null,"sdp":"candidate:"} takes 42 bytes, so 2006 further characters reach
  // exactly 2048.
  const std::string vuoto = testo_del_candidato(0, std::nullopt, "candidate:");
  std::string riga = "candidate:" + std::string(2048 - vuoto.size(), 'x');
  EXPECT_TRUE(testo_del_candidato_locale(0, std::nullopt, riga).has_value());
  // One more byte makes 2049, the first size that must be refused.
  riga.push_back('x');
  EXPECT_FALSE(testo_del_candidato_locale(0, std::nullopt, riga).has_value());
  // Each quote is written as two bytes, so 1020 of them take 2040 and the text reaches 2082.
  // Counted before escaping it would be 1062 and would fit.
  EXPECT_FALSE(testo_del_candidato_locale(0, std::nullopt, "candidate:" + std::string(1020, '"')).has_value());
}

// Guards against rules so tight that candidates from these two stacks would be refused; the
// candidate itself is printed on failure.
TEST(CandidatiDeiPari, WebrtcbinAndWrtcCandidatesPass) {
  for (auto c : test::webrtcbin::kCandidatiDellOfferta) EXPECT_EQ(controlla_candidato(c), std::nullopt) << c;
  for (auto c : test::webrtcbin::kCandidatiDellaRisposta) EXPECT_EQ(controlla_candidato(c), std::nullopt) << c;
  for (auto c : test::wrtc::kCandidati) EXPECT_EQ(controlla_candidato(c), std::nullopt) << c;
}

TEST(ControllaCandidatoDimensione, TheBoundIs2048Bytes) {
  std::string testo = R"({"sdp":"candidate:","indice":0})";
  // Inserts the padding just before the quote that closes the sdp value, so the JSON stays well
  // formed and size is the only thing that changes. The frame has 31 bytes, hence 2017 characters
  // are added.
  testo.insert(testo.find("\",\"indice\""), 2048 - testo.size(), 'x');
  // Confirms the setup first, since a wrong length would make both checks below meaningless.
  ASSERT_EQ(testo.size(), 2048u);
  EXPECT_EQ(controlla_candidato(testo), std::nullopt);
  testo.insert(testo.find("\",\"indice\""), 1, 'x');
  EXPECT_EQ(controlla_candidato(testo), DifettoDelSegnale::CandidatoStorto);
}

TEST(ControllaSchermo, ChecksTheDescriptionsItCarries) {
  auto buona = sdp_con("a=fingerprint:sha-256 " + coppie(32) + "\n");
  auto senza = sdp_con("m=audio 9 x\n");
  // Carries su, seq and neg because an offer without them is refused for its shape before its
  // description matters.
  auto offerta = [](const std::string& sdp) { return R"({"v":1,"su":true,"seq":1,"neg":1,"offerta":")" + sdp + "\"}"; };
  // Escapes just CR and LF, which is enough because the descriptions built here contain no quotes
  // or backslashes. Raw line breaks inside a JSON string would be refused.
  auto json = [](const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return out;
  };
  EXPECT_EQ(controlla_schermo(R"({"v":1,"capace":true})"), std::nullopt);
  EXPECT_EQ(controlla_schermo(offerta(json(buona))), std::nullopt);
  // The message itself is well formed, so the defect reported is the one found in the description
  // it carries. The next check expects the same for an answer.
  EXPECT_EQ(controlla_schermo(offerta(json(senza))), DifettoDelSegnale::SenzaImpronta);
  EXPECT_EQ(controlla_schermo(R"({"v":1,"neg":1,"risposta":")" + json(senza) + "\"}"), DifettoDelSegnale::SenzaImpronta);
  // A wrong version and text that is not JSON both end as SchermoStorto, the defect of the message
  // itself.
  EXPECT_EQ(controlla_schermo(R"({"v":2,"capace":true})"), DifettoDelSegnale::SchermoStorto);
  EXPECT_EQ(controlla_schermo("non json"), DifettoDelSegnale::SchermoStorto);
}

TEST(TogliCandidatiSdp, RemovesEveryCandidateLineAndKeepsTheRest) {
  // Candidate lines go together with their line ends, even when blanks stand before them.
  // "a=candidatex" stays because the colon is part of what is matched.
  EXPECT_EQ(togli_candidati_sdp("v=0\r\na=candidate:1 x\r\n  \ta=candidate:2 y\na=candidatex\nm=audio"),
            "v=0\r\na=candidatex\nm=audio");
  EXPECT_EQ(togli_candidati_sdp("a=candidate:1"), "");
  // The literal is split because a hex escape takes in as many hex digits as follow, and the "a"
  // of "a=" would be read as one of them.
  EXPECT_EQ(togli_candidati_sdp("\xE2\x80\x83" "a=candidate:1\nz"), "z");  // an em space before it
  // The window's stack also skips blanks after "a=".
  EXPECT_EQ(togli_candidati_sdp("a= candidate:1 x\r\na=\tcandidate:2\nz"), "z");
}

TEST(TieniCandidatiSdp, KeepsTheFirstCandidateLinesAndCountsTheRest) {
  // tenuti and tolti count candidate lines only, so in every row they add up to the three present
  // in the input.
  struct Caso {
    std::size_t al_piu;
    std::string sdp;
    std::size_t tenuti;
    std::size_t tolti;
  };
  // The second candidate has a blank after "a=". It must count as a candidate and, when kept, come
  // out with that blank unchanged.
  const std::string sdp = "v=0\r\na=candidate:1\r\nm=audio\r\na= candidate:2\r\na=candidate:3\r\na=mid:0\r\n";
  // With a limit of 2 the first two candidates stay where they were among the other lines and the
  // third goes. Limits of 3 and 64 both return the input unchanged, as nothing exceeds them.
  const std::vector<Caso> casi = {
      {0, "v=0\r\nm=audio\r\na=mid:0\r\n", 0, 3},
      {2, "v=0\r\na=candidate:1\r\nm=audio\r\na= candidate:2\r\na=mid:0\r\n", 2, 1},
      {3, sdp, 3, 0},
      {64, sdp, 3, 0},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.al_piu);
    const auto tenuti = tieni_candidati_sdp(sdp, caso.al_piu);
    EXPECT_EQ(tenuti.sdp, caso.sdp);
    EXPECT_EQ(tenuti.tenuti, caso.tenuti);
    EXPECT_EQ(tenuti.tolti, caso.tolti);
  }
}

TEST(RiassuntoSdp, CountsBytesLinesAndVideo) {
  // The bytes are 5 + 2 + 9 = 16, line ends included, while the empty line is not counted among
  // the 2.
  EXPECT_EQ(riassunto_sdp("v=0\r\n\r\nm=audio\r\n"), "sdp byte=16 righe=2 video=no");
  // Video is found wherever "m=video" occurs, even in the middle of a line as in "xm=videoy".
  EXPECT_EQ(riassunto_sdp("v=0\nxm=videoy"), "sdp byte=13 righe=2 video=si");
  EXPECT_TRUE(ha_video("a=x m=video"));
  EXPECT_FALSE(ha_video("m=audio"));
}

}  // namespace
}  // namespace qv::chiamata

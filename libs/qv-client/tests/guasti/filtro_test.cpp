/*
 * Checks the filter that keeps personal data out of fault reports, from the rules for single
 * fields up to whole reports. Each rule returns a cleaned text or nothing; report_from_panic
 * builds a report from a device context, the place of the panic and a textual backtrace, and
 * is_clean_report judges the result. The two sides must agree, since a built report that failed
 * the check would be of no use, so tests of building also run the check. The later tests damage a
 * clean report one field at a time and look for leaked text in the serialised form.
 */
#include "qv/client/guasti/filtro.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "guasti/rapporti_di_prova.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::client::guasti {
namespace {

using protocol::FrameDelRapporto;
using protocol::Rapporto;
using prova::frame_in;
using Regola = std::optional<std::string> (*)(std::string_view);

const ContestoDelDispositivo kPc{"0.1.0", "0", "PC", {}, {}, {}, 0, protocol::Piattaforma::Windows};
// 1200 seconds past a whole hour, so rounding the time down to the hour visibly changes it.
constexpr std::uint64_t kAdesso = 1'767'000'000;

struct CasoDiRegola {
  Regola regola;
  std::string ingresso;
  // Empty when the rule must refuse the input altogether.
  std::optional<std::string> atteso;
};

TEST(FiltroDeiGuasti, EachRuleKeepsOnlyWhatIsClean) {
  const std::string lungo_161(161, 'a');
  const std::string lungo_160(160, 'a');
  // For paths the last marker wins: "/a/library/b/library/c" gives "library/c", and after
  // registry/src the index folder is dropped too. An absolute path without a marker shrinks to its
  // file name, while a relative one stays whole. Frame ids lose hyphens and capitals; 15 digits or
  // 65 are too few or too many. A version is picked out of surrounding text, but a run of seven
  // digits is refused where six pass.
  const CasoDiRegola casi[] = {
      {scrub_path, "C:\\work\\crates\\app\\src\\main.rs", "main.rs"},
      {scrub_path, "C:\\Users\\mario.rossi\\progetto\\x.cpp", "x.cpp"},
      {scrub_path, "/home/mario/morvane/libs/qv-store/src/base/store.cpp", "store.cpp"},
      {scrub_path, "/h/.cargo/registry/src/index-folder/somepkg-1.2.3/src/lib.rs", "somepkg-1.2.3/src/lib.rs"},
      {scrub_path, "/h/.cargo/registry/src/", std::nullopt},
      {scrub_path, "/h/.cargo/registry/src/index-folder", std::nullopt},
      {scrub_path, "/x/library/core/src/panicking.rs", "library/core/src/panicking.rs"},
      {scrub_path, "/a/library/b/library/c", "library/c"},
      {scrub_path, "/h/registry/src/i/p-1/registry/src/j/q-2/src/x.rs", "q-2/src/x.rs"},
      {scrub_path, "/h/registry/src/i/p-1/library/x.rs", "library/x.rs"},
      {scrub_path, "src/library/a.rs", "library/a.rs"},
      {scrub_path, "libs/qv-client/src/guasti/servizio.cpp", "libs/qv-client/src/guasti/servizio.cpp"},
      {scrub_path, "src/a b.rs", std::nullopt},
      {scrub_path, "a/../b.rs", std::nullopt},
      {scrub_path, "..", std::nullopt},
      {scrub_path, "a//b.rs", std::nullopt},
      {scrub_path, lungo_161, std::nullopt},
      {scrub_path, lungo_160, lungo_160},
      {scrub_path, "", std::nullopt},
      {scrub_path, "caff\xC3\xA8.cpp", std::nullopt},
      {scrub_binary_name, "/usr/bin/morvane-desktop", "morvane-desktop"},
      {scrub_binary_name, "C:\\Programmi\\Morvane\\libc++.so.1", "libc++.so.1"},
      {scrub_binary_name, std::string(65, 'b'), std::nullopt},
      {scrub_binary_name, "a/", std::nullopt},
      {scrub_frame_id, "0123ABCD-4567-89EF", "0123abcd456789ef"},
      {scrub_frame_id, "0123abcd456789e", std::nullopt},
      {scrub_frame_id, std::string(65, 'a'), std::nullopt},
      {scrub_frame_id, "0123abcd456789eg", std::nullopt},
      {scrub_class_name, "$Proxy12", "$Proxy12"},
      {scrub_class_name, "a.b.C$D", "a.b.C$D"},
      {scrub_class_name, "9abc", std::nullopt},
      {scrub_class_name, "pkg/Cls", "Cls"},
      {scrub_class_name, std::string(201, 'C'), std::nullopt},
      {scrub_method_name, "<init>", "<init>"},
      {scrub_method_name, "run()", std::nullopt},
      {scrub_method_name, std::string(121, 'm'), std::nullopt},
      {version_text, "versione 14.2 (build 7)", "14.2"},
      {version_text, "0.1.0", "0.1.0"},
      {version_text, "1.2.3.4", "1.2.3.4"},
      {version_text, "10.0.19045.3693", std::nullopt},
      {version_text, "abc", std::nullopt},
      {version_text, "", std::nullopt},
      {version_text, "1234567", std::nullopt},
      {version_text, "123456", "123456"},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(c.regola(c.ingresso), c.atteso) << c.ingresso;
    // What a rule gives is clean under it: the check asks each field to be its own scrub.
    if (c.atteso) {
      EXPECT_EQ(c.regola(*c.atteso), c.atteso) << c.ingresso;
    }
  }
}

TEST(FiltroDeiGuasti, PathsWithTwoMarkersGiveACleanReport) {
  const auto r = report_from_panic(kPc, "/a/library/b/library/c", 3,
                                   "file: \"/h/registry/src/i/p-1/library/x.rs\", line: 4\n"
                                   "file: \"/h/registry/src/i/p-1/registry/src/j/q-2/src/x.rs\", line: 5\n",
                                   kAdesso);
  // The trace line that reduces to library/x.rs is missing because library frames are left out of
  // the backtrace. The panic's own place is kept even when it reduces to a library path.
  EXPECT_EQ(r.frame, (std::vector<FrameDelRapporto>{frame_in("library/c", 3), frame_in("q-2/src/x.rs", 5)}));
  EXPECT_TRUE(is_clean_report(r));
}

TEST(FiltroDeiGuasti, APanicGivesACleanReportOfItsPlaceAndBacktrace) {
  const std::string traccia =
      "file: \"libs/qv-crypto/src/invariant.cpp\", line: 27\n"
      "file: \"libs/qv-client/src/guasti/servizio.cpp\", line: 300\n"
      "file: \"/x/library/std/src/panicking.rs\", line: 5\n"
      "file: \"src/lib/guasti.cpp\", line: 4294967296\n"
      "file: \"/home/mario/morvane/src/programma/main.cpp\", line: 12\n"
      "file: \"senza virgolette\n";
  // The added 1234 seconds stay within the same hour, 1200 + 1234 = 2434, so the time expected
  // below is still that of kAdesso rounded down.
  const auto r = report_from_panic(kPc, "/home/mario/morvane/src/avvio/avvio.cpp", 99, traccia, kAdesso + 1234);
  EXPECT_EQ(r.tipo, protocol::TipoGuasto::Panico);
  EXPECT_EQ(r.ora, kAdesso - kAdesso % 3600);
  EXPECT_EQ(r.app, "0.1.0");
  EXPECT_EQ(r.volte, 1u);
  // Of the six trace lines three remain. The servizio.cpp and library/std frames are left out, and
  // so is the line with no closing quote. The line number 4294967296 does not fit 32 bits, so that
  // frame stays without a number.
  const std::vector<FrameDelRapporto> attesi = {
      frame_in("avvio.cpp", 99),
      frame_in("libs/qv-crypto/src/invariant.cpp", 27),
      frame_in("src/lib/guasti.cpp"),
      frame_in("main.cpp", 12),
  };
  EXPECT_EQ(r.frame, attesi);
  EXPECT_TRUE(is_clean_report(r));
}

TEST(FiltroDeiGuasti, AnUnknownPlaceIsMarkedAndLongBacktracesAreCut) {
  std::string traccia;
  for (int i = 0; i < 40; ++i) traccia += fmt::format("file: \"src/f{}.cpp\", line: {}\n", i, i);
  const auto r = report_from_panic(kPc, "?", std::nullopt, traccia, kAdesso);
  // The place of the panic plus the first 32 of 40 trace lines, hence f31 as the last. An unknown
  // place still takes the first position, marked "?".
  ASSERT_EQ(r.frame.size(), 33u);
  EXPECT_EQ(r.frame.front(), frame_in("?"));
  EXPECT_EQ(r.frame.back(), frame_in("src/f31.cpp", 31));
  EXPECT_TRUE(is_clean_report(r));
}

TEST(FiltroDeiGuasti, TheFingerprintIsTheDigestOfTheKindAndTheFirstFiveFrames) {
  auto r = report_from_panic(kPc, "a.cpp", 1, "", kAdesso);
  // The digest covers a text joined with separators, in which empty fields leave their separators
  // standing. Only its first 16 bytes are kept, which gives the 32 hexadecimal characters used as
  // a file name by the queue.
  const auto digest = crypto::sha256(as_bytes(std::string("panico|windows|||::::a.cpp:1")));
  EXPECT_EQ(r.firma, to_hex(ByteView(digest.data(), 16)));
  std::string traccia;
  for (int i = 0; i < 6; ++i) traccia += fmt::format("file: \"f{}.cpp\", line: 1\n", i);
  auto lungo = report_from_panic(kPc, "a.cpp", 1, traccia, kAdesso);
  auto senza_sesto = lungo;
  // The place and six trace lines make seven frames. Removing the last leaves the first five
  // untouched, so the fingerprint must not move.
  senza_sesto.frame.pop_back();
  EXPECT_EQ(report_fingerprint(senza_sesto), lungo.firma);
  // Four frames left: one of the first five has gone.
  senza_sesto.frame.resize(4);
  EXPECT_NE(report_fingerprint(senza_sesto), lungo.firma);
}

struct CasoSporco {
  const char* nome;
  // A plain function pointer, which the lambdas of the table convert to because they capture
  // nothing.
  void (*guasta)(Rapporto&);
};

TEST(FiltroDeiGuasti, TheCheckRefusesEveryUncleanField) {
  const CasoSporco casi[] = {
      {"formato", [](Rapporto& r) { r.formato = "morvane/guasto/v2"; }},
      {"app", [](Rapporto& r) { r.app = "v0.1.0"; }},
      {"sistema", [](Rapporto& r) { r.sistema = "mario-pc"; }},
      {"dispositivo", [](Rapporto& r) { r.dispositivo = "pc di mario"; }},
      {"abi", [](Rapporto& r) { r.abi = "arm64"; }},
      {"memoria", [](Rapporto& r) { r.memoria = "?"; }},
      {"classe", [](Rapporto& r) { r.classe = "pkg/Cls"; }},
      {"causa", [](Rapporto& r) { r.causa = "mario@example.com"; }},
      {"ora", [](Rapporto& r) { r.ora = 3601; }},
      {"firma maiuscola", [](Rapporto& r) { r.firma = "ABCDEF" + r.firma.substr(6); }},
      {"file", [](Rapporto& r) { r.frame.push_back(frame_in("/home/mario/x.cpp")); }},
      {"id", [](Rapporto& r) { r.frame.push_back({{}, "0123ABCD-4567-89EF", {}, {}, {}, {}, {}}); }},
      {"metodo", [](Rapporto& r) { r.frame.push_back({{}, {}, {}, {}, "run()", {}, {}}); }},
      {"bin", [](Rapporto& r) { r.frame.push_back({"/usr/bin/x", {}, {}, {}, {}, {}, {}}); }},
      {"65 frame", [](Rapporto& r) { r.frame.resize(65); }},
      {"troppo grande", [](Rapporto& r) {
         // The count of 64 is within the limit and no single field is too long, so the total size
         // is what must be refused: 200 + 120 + 160 characters in each frame come to 30,720 before
         // any JSON punctuation.
         r.frame.assign(64, FrameDelRapporto{{}, {}, {}, std::string(200, 'C'), std::string(120, 'm'),
                                             std::string(160, 'f'), {}});
       }},
  };
  const auto pulito = report_from_panic(kPc, "a.cpp", 1, "", kAdesso);
  ASSERT_TRUE(is_clean_report(pulito));
  for (const auto& c : casi) {
    auto r = pulito;
    c.guasta(r);
    // Recomputing the fingerprint makes the damaged field the ground for refusal, not a mismatch.
    // For the capitalised fingerprint this would undo the damage; the hour does not enter the
    // fingerprint, so there is nothing to recompute.
    if (std::string_view(c.nome) != "firma maiuscola" && std::string_view(c.nome) != "ora") r.firma = report_fingerprint(r);
    EXPECT_FALSE(is_clean_report(r)) << c.nome;
  }
  // "?" is the accepted mark for an unknown value in these fields, though the table above shows it
  // refused for memoria.
  auto sconosciuto = pulito;
  sconosciuto.abi = "?";
  sconosciuto.classe = "?";
  sconosciuto.frame.push_back({"?", "?", {}, "?", "?", "?", {}});
  sconosciuto.firma = report_fingerprint(sconosciuto);
  EXPECT_TRUE(is_clean_report(sconosciuto));
}

TEST(FiltroDeiGuasti, AHostileBacktraceLeavesNoneOfItsTexts) {
  // Mixes paths in both styles, doubled backslashes, a climb through parent folders, an overlong
  // name, free text and a line number that does not fit.
  const std::string traccia =
      "file: \"/home/mario.rossi/segreti/chiave.cpp\", line: 1\n"
      "file: \"C:\\\\Users\\\\mario.rossi\\\\AppData\\\\x.cpp\", line: 2\n"
      "file: \"../../etc/passwd\", line: 3\n"
      "file: \"" + std::string(161, 'z') + "\", line: 4\n"
      "file: \"ciao mario@example.com 0123456789abcdef\", line: 5\n"
      "file: \"src/ok.cpp\", line: 99999999999\n";
  auto contesto = read_device_context(R"({"piattaforma":"windows","sistema":"mario-pc.example.org","app":"x"})");
  ASSERT_TRUE(contesto);
  const auto r = report_from_panic(*contesto, "/home/mario.rossi/morvane/src/lib/guasti.cpp", 7, traccia, kAdesso);
  ASSERT_TRUE(is_clean_report(r));
  // The search runs over the serialised text because that is what gets queued and sent, so a leak
  // in whichever field would be found.
  const auto json = protocol::serialize_rapporto(r);
  for (auto segreto : {"mario", "home", "Users", "..", "zzzz", "example", "AppData", "passwd"}) {
    EXPECT_EQ(json.find(segreto), std::string::npos) << segreto << " in " << json;
  }
}

}  // namespace
}  // namespace qv::client::guasti

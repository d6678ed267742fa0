#include <gtest/gtest.h>

#include <fmt/format.h>

#include "qv/crypto/hex.hpp"
#include "qv/protocol/messaggi/file_diretto.hpp"
#include "qv/protocol/chiamate/fine_chiamata.hpp"
#include "qv/protocol/messaggi/nome_file.hpp"
#include "qv/protocol/uno_a_uno/primo_contatto.hpp"
#include "qv/protocol/messaggi/vocale.hpp"

namespace qv::protocol {
namespace {

const IdentityAddress kAddress{RealmId::public_realm(), Uuid::parse("6f1c2a4e-9b3d-4c2a-8e1f-0123456789ab").value()};
const DeviceId16 kDevice{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::string header_hex(std::string_view action) {
  return to_hex(to_bytes(fmt::format("morvane/v1/primo-contatto/{}", action))) + "00" +
         to_hex(to_bytes(address_to_text(kAddress))) + "00" + "0102030405060708090a0b0c0d0e0f10" + "00";
}

TEST(PrimoContatto, DoorStatementLayout) {
  Porta porta{Bytes{0xAA, 0xBB}, TipoPorta::Persona, std::nullopt, std::nullopt, std::nullopt, false};
  auto expected = header_hex("emetti-porta") + "0000000000000006" + "0000000000000002aabb" + "0000000000000007" +
                  to_hex(to_bytes("persona")) + "000000000000000100" + "000000000000000100" +
                  "000000000000000100" + "000000000000000100" + "0000000000000000";
  EXPECT_EQ(to_hex(door_statement(kAddress, kDevice, porta, 0)), expected);

  Porta limited{Bytes{}, TipoPorta::SenzaLimite, 7, 0x0102030405060708, 0xFFFFFFFF, true};
  auto full = header_hex("emetti-porta") + "0000000000000006" + "0000000000000000" + "000000000000000c" +
              to_hex(to_bytes("senza_limite")) + "00000000000000050100000007" + "0000000000000009010102030405060708" +
              "000000000000000501ffffffff" + "000000000000000101" + "0000000000000063";
  EXPECT_EQ(to_hex(door_statement(kAddress, kDevice, limited, 99)), full);
}

TEST(PrimoContatto, RevokeStatementLayout) {
  auto none = header_hex("togli-permessi") + "0000000000000002" + "0000000000000005" + "6100626300" +
              "000000000000000100" + "0000000000000001";
  EXPECT_EQ(to_hex(revoke_permissions_statement(kAddress, kDevice, {"a", "bc"}, std::nullopt, 1)), none);

  FiltroPermessi filtro{"p1", 0x10, true};
  auto with = header_hex("togli-permessi") + "0000000000000002" + "0000000000000000" + "000000000000000d" + "01" +
              "703100" + "0000000000000010" + "01" + "0000000000000002";
  EXPECT_EQ(to_hex(revoke_permissions_statement(kAddress, kDevice, {}, filtro, 2)), with);
}

TEST(PrimoContatto, JoinNulTerminated) {
  EXPECT_EQ(join_nul_terminated({"a", "bc"}), (Bytes{0x61, 0x00, 0x62, 0x63, 0x00}));
  EXPECT_TRUE(join_nul_terminated({}).empty());
  EXPECT_EQ(join_nul_terminated({""}), Bytes{0x00});
}

TEST(FineChiamata, Validity) {
  using Come = FineChiamata::Come;
  struct Case {
    FineChiamata fine;
    bool valid;
  };
  const std::vector<Case> cases = {
      {{"c1", Come::Parlata, 60, false, false}, true},
      {{"c1", Come::Parlata, std::nullopt, false, false}, false},
      {{"c1", Come::Parlata, kMaxCallSeconds, false, false}, true},
      {{"c1", Come::Parlata, kMaxCallSeconds + 1, false, false}, false},
      {{"c1", Come::SenzaRisposta, 0, false, false}, true},
      {{"c1", Come::SenzaRisposta, std::nullopt, false, false}, true},
      {{"c1", Come::NonRiuscita, kMaxCallSeconds + 1, false, false}, false},
      {{"", Come::NonRiuscita, std::nullopt, false, false}, false},
      {{std::string(128, 'x'), Come::NonRiuscita, std::nullopt, false, false}, true},
      {{std::string(129, 'x'), Come::NonRiuscita, std::nullopt, false, false}, false},
      {{"a\nb", Come::NonRiuscita, std::nullopt, false, false}, false},
      {{"a\x7f", Come::NonRiuscita, std::nullopt, false, false}, false},
      {{"a\u0085", Come::NonRiuscita, std::nullopt, false, false}, false},
      {{"a\u00a0\u00e8", Come::NonRiuscita, std::nullopt, false, false}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(fine_chiamata_is_valid(c.fine), c.valid) << c.fine.call_id;
}

TEST(FineChiamata, LogEntry) {
  using Come = FineChiamata::Come;
  struct Case {
    Come come;
    bool chiamava_chi_scrive;
    bool outgoing;
    FineChiamataLocale expected;
  };
  const std::vector<Case> cases = {
      {Come::SenzaRisposta, true, false, {"c", EsitoLocale::Persa, std::nullopt, true, false}},
      {Come::SenzaRisposta, true, true, {"c", EsitoLocale::SenzaRisposta, std::nullopt, true, true}},
      {Come::SenzaRisposta, false, false, {"c", EsitoLocale::SenzaRisposta, std::nullopt, true, true}},
      {Come::Parlata, false, true, {"c", EsitoLocale::Parlata, 42, true, false}},
      {Come::NonRiuscita, true, true, {"c", EsitoLocale::NonRiuscita, std::nullopt, true, true}},
  };
  for (const auto& c : cases) {
    FineChiamata fine{"c", c.come, 42, true, c.chiamava_chi_scrive};
    EXPECT_EQ(fine_chiamata_for_log(fine, c.outgoing), c.expected);
  }
}

std::string fingerprint(std::size_t pairs, std::string_view pair = "aB") {
  std::string out;
  // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (std::size_t i = 0; i < pairs; ++i) out += (i ? ":" : "") + std::string(pair);
#pragma GCC diagnostic pop
  return out;
}

TEST(FileDiretto, Fingerprint) {
  EXPECT_TRUE(is_sha256_fingerprint(fingerprint(32)));
  EXPECT_FALSE(is_sha256_fingerprint(fingerprint(33)));
  EXPECT_FALSE(is_sha256_fingerprint(fingerprint(31)));
  EXPECT_FALSE(is_sha256_fingerprint(fingerprint(32) + ":"));
  EXPECT_FALSE(is_sha256_fingerprint("G0:" + fingerprint(31)));
  EXPECT_FALSE(is_sha256_fingerprint("abc:" + fingerprint(31)));
  EXPECT_FALSE(is_sha256_fingerprint(""));
}

TEST(FileDiretto, ValidityByStep) {
  using Passo = FileDiretto::Passo;
  const std::string session(32, 'a');
  const std::string print = fingerprint(32);
  struct Case {
    FileDiretto body;
    bool valid;
  };
  const std::vector<Case> cases = {
      {{session, Passo::Offerta, "file-1", "v=0", print}, true},
      {{session, Passo::Offerta, "", "v=0", print}, false},
      {{session, Passo::Offerta, "file.1", "v=0", print}, false},
      {{session, Passo::Offerta, "file-1", "", print}, false},
      {{session, Passo::Offerta, "file-1", std::string(8192, 's'), print}, true},
      {{session, Passo::Offerta, "file-1", std::string(8193, 's'), print}, false},
      {{session, Passo::Offerta, "file-1", "v=0", "nope"}, false},
      {{session, Passo::Risposta, "", "v=0", print}, true},
      {{session, Passo::Risposta, "file-1", "v=0", print}, false},
      {{session, Passo::Carica, "file-1", "", ""}, true},
      {{session, Passo::Carica, "file-1", "v=0", ""}, false},
      {{session, Passo::Carica, "file-1", "", print}, false},
      {{std::string(32, 'A'), Passo::Carica, "file-1", "", ""}, false},
      {{std::string(31, 'a'), Passo::Carica, "file-1", "", ""}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(file_diretto_is_valid(c.body), c.valid) << c.body.allegato << c.body.sdp.size();
}

TEST(CleanFileName, CleansForDisplay) {
  std::string e300;
  for (int i = 0; i < 300; ++i) e300 += "\u00e9";
  // GCC 12 at -O2 reports a false overlap, and false bounds, when text is joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  ../a:b\u202e.txt  ", ".._a_b.txt"},
      {"....", "allegato"},
      {"", "allegato"},
      {" \u200b ", "allegato"},
      {"a\\b/c", "a_b_c"},
      {"a\tb\x01\x7f\u0090c", "abc"},
      {"\ufeffnome.pdf", "nome.pdf"},
      {".bashrc", ".bashrc"},
      {e300, e300.substr(0, 200)},
      {std::string(199, 'a') + " \u00e9", std::string(199, 'a')},
      {" " + std::string(250, ' ') + "x", "x"},
  };
#pragma GCC diagnostic pop
  for (const auto& [input, expected] : cases) EXPECT_EQ(clean_file_name(input), expected) << input;
}

TEST(CheckVocale, Bounds) {
  EXPECT_EQ(check_vocale({600000, Bytes(64, 7)}), (VoceGrezza{600000, Bytes(64, 7)}));
  EXPECT_EQ(check_vocale({0, {}}).error(), "un vocale di durata zero non e un vocale");
  EXPECT_EQ(check_vocale({600001, {}}).error(), "durata dichiarata 600001 ms, massimo 600000");
  EXPECT_EQ(check_vocale({1, Bytes(65, 0)}).error(), "onda di 65 campioni, massimo 64");
  EXPECT_EQ(check_vocale({0, Bytes(65, 0)}).error(), "un vocale di durata zero non e un vocale");
}

}  // namespace
}  // namespace qv::protocol

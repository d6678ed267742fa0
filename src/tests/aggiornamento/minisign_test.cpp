/*
 * Checks the verification of minisign signatures, the reading of public keys and of the file name
 * in the trusted comment. The tests sign real bytes with a fresh key, verify them, then change one
 * thing at a time: the file, the comment, the key or the signature's own lines. Each change must
 * give its own error text, so a refusal can be told from another. A signature travels as base64 of
 * the whole minisign text, whose second line is base64 again.
 */
#include "aggiornamento/minisign.hpp"

#include <gtest/gtest.h>

#include "firme.hpp"

namespace qv::desktop::test {
namespace {

const Bytes kInstallatore = to_bytes("MZ un installatore di prova, qualche byte");

std::string base64(std::string_view testo) { return base64_encode(as_bytes(testo), {Base64Alphabet::Standard, true}); }

// The signature file with one of its four lines replaced.
std::string with_line(const std::string& firma, std::size_t riga, std::string_view nuova) {
  std::string testo(as_text(*base64_decode(firma, {Base64Alphabet::Standard, true})));
  std::size_t inizio = 0;
  // Each turn moves past one newline: riga 0 stays at the start, riga 2 skips two lines and lands
  // on the trusted comment.
  for (std::size_t i = 0; i < riga; ++i) inizio = testo.find('\n', inizio) + 1;
  // The newline stays outside the replaced range, so the number of lines does not change.
  testo.replace(inizio, testo.find('\n', inizio) - inizio, nuova);
  return base64(testo);
}

TEST(Minisign, SignaturesOfTheToolHoldInBothForms) {
  ChiaveDelProduttore produttore;
  const auto chiave = read_minisign_key(produttore.pubkey());
  ASSERT_TRUE(chiave) << chiave.error();
  // verify_minisign is not told the form, so it has to read it from the signature: Prehash signs a
  // hash of the file, Legacy the file itself.
  for (const auto forma : {FormaDellaFirma::Prehash, FormaDellaFirma::Legacy}) {
    const auto firma = produttore.firma(kInstallatore, "file:Morvane_1.2.3_x64-setup.exe", forma);
    EXPECT_TRUE(verify_minisign(*chiave, kInstallatore, firma));
    EXPECT_EQ(signed_file_name(firma), std::string(kNome));

    Bytes alterato = kInstallatore;
    // One bit of the byte at index 3 changes, 'u' to 't', and the length stays the same: only the
    // content can give the change away.
    alterato[3] ^= 1;
    EXPECT_EQ(verify_minisign(*chiave, alterato, firma).error(), "firma non valida");
    EXPECT_EQ(verify_minisign(*chiave, to_bytes("MZ"), firma).error(), "firma non valida");
    // The file and its signature still match here. The trusted comment is covered by a second
    // signature, hence the different error.
    EXPECT_EQ(verify_minisign(*chiave, kInstallatore, with_line(firma, 2, "trusted comment: file:Morvane_9.9.9_x64-setup.exe"))
                  .error(),
              "commento fidato non valido");
  }
}

TEST(Minisign, RefusesAnotherKeyAndBrokenTexts) {
  ChiaveDelProduttore produttore, altro;
  const auto chiave = *read_minisign_key(produttore.pubkey());
  const auto firma = produttore.firma(kInstallatore, "file:Morvane_1.2.3_x64-setup.exe");
  EXPECT_EQ(verify_minisign(*read_minisign_key(altro.pubkey()), kInstallatore, firma).error(), "firma di un'altra chiave");
  // The same key id in front of another key: the signature alone decides.
  auto stesso_id = *read_minisign_key(altro.pubkey());
  stesso_id.id = chiave.id;
  EXPECT_EQ(verify_minisign(stesso_id, kInstallatore, firma).error(), "firma non valida");

  EXPECT_EQ(verify_minisign(chiave, kInstallatore, "non e' base64!").error(), "firma illeggibile");
  EXPECT_EQ(verify_minisign(chiave, kInstallatore, with_line(firma, 0, "commento qualunque")).error(), "firma illeggibile");
  // These two bytes are long enough for an algorithm tag but not for the key id and the signature
  // after it.
  EXPECT_EQ(verify_minisign(chiave, kInstallatore, with_line(firma, 1, base64("Ed"))).error(), "firma illeggibile");
  const auto linea = std::string(as_text(*base64_decode(firma, {Base64Alphabet::Standard, true})));
  // A signature line holds 74 bytes (2 of algorithm, 8 of key id, 64 of signature), which make 100
  // base64 characters. If the cut ends right at the newline, the find below gives npos and substr
  // keeps the whole piece.
  const auto seconda = linea.substr(linea.find('\n') + 1, 100);
  auto grezza = *base64_decode(seconda.substr(0, seconda.find('\n')), {Base64Alphabet::Standard, true});
  // Only the algorithm tag changes, while key id and signature stay intact.
  grezza[1] = 'X';
  EXPECT_EQ(verify_minisign(chiave, kInstallatore, with_line(firma, 1, base64_encode(grezza, {Base64Alphabet::Standard, true})))
                .error(),
            "firma di un algoritmo sconosciuto");

  EXPECT_EQ(read_minisign_key("").error(), "chiave pubblica illeggibile");
  EXPECT_EQ(read_minisign_key(base64("untrusted comment: x\nRWQ=\n")).error(), "chiave pubblica illeggibile");
}

TEST(Minisign, SignedFileName) {
  // No key is involved and the signature line is too short to verify, yet names are found:
  // signed_file_name only reads text. Its answer proves nothing until verify_minisign has accepted
  // the same signature.
  const std::string firma_finta = "untrusted comment: c\nRUQ\n";
  struct Caso {
    std::string testo;
    std::optional<std::string> nome;
  } casi[] = {
      {base64(firma_finta + "trusted comment: file:Morvane_1.2.3_x64-setup.exe\nZZZ\n"), std::string(kNome)},
      {base64(firma_finta + "trusted comment: timestamp:1\tfile:a.exe\thashed\n"), "a.exe"},
      {base64(firma_finta + "trusted comment: file:\n"), ""},
      {base64(firma_finta + "trusted comment: timestamp:1 file:a.exe\n"), std::nullopt},
      {base64(firma_finta + "trusted comment: nome:a.exe\ntrusted comment: file:b.exe\n"), std::nullopt},
      {base64(firma_finta), std::nullopt},
      {"  " + base64(firma_finta + "trusted comment: file:a.exe\n") + "==\n", "a.exe"},
      {"YQ!", std::nullopt},
      {"Y", std::nullopt},
      {base64("trusted comment: file:\xff.exe\n"), std::nullopt},
  };
  // An empty name, from "file:" with nothing after it, differs from nullopt, no name found. Parts
  // are split at tabs, so "timestamp:1 file:a.exe" with a space has no file part. The first
  // trusted comment decides: a file part in a second one is not looked for. Blanks around the
  // base64 and surplus padding are tolerated; a byte that is not UTF-8 is not.
  for (const auto& c : casi) EXPECT_EQ(signed_file_name(c.testo), c.nome) << c.testo;
}

}  // namespace
}  // namespace qv::desktop::test

/*
 * Checks the envelope around the store key: parse_involucro sorts a file into a TPM envelope
 * (version 2), a passphrase envelope (version 4) or a bare blob. The helpers lay files out byte by
 * byte, so the expected forms do not depend on the writer being tested. Later tests seal an inner
 * envelope under a passphrase, open it again, and alter the head, the salt or the content to see
 * the refusal. The last one opens files made by a separate Python script.
 */
#include "custodia/involucro.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/passphrase.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

// A valid name is 50 characters long: 18 of prefix and 32 lowercase hex digits. The sizes in the
// tests below count on this.
const std::string kNome = "Morvane-magazzino-0123456789abcdef0123456789abcdef";
const std::string kAltroNome = "Morvane-magazzino-ffffffffffffffffffffffffffffffff";
constexpr std::array<std::uint8_t, 16> kSale{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

Bytes cat(std::initializer_list<Bytes> parti) {
  Bytes out;
  for (const auto& p : parti) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The length is given because the magic ends with a zero byte, which a conversion from a plain
// literal would leave out.
Bytes magia() { return to_bytes(std::string_view("morvane-chiave\0", 15)); }
// Low byte first: 256 becomes 0x00, 0x01. Values above 65535 do not fit.
Bytes le16(std::size_t n) { return {static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)}; }
Bytes ripeti(std::uint8_t b, std::size_t n) { return Bytes(n, b); }

// A version 2 file, laid out byte by byte.
Bytes v2(std::uint8_t origine = 0, const std::string& nome = kNome, std::size_t dichiarati = 256, std::size_t presenti = 256) {
  // The declared and the actual ciphertext lengths are separate arguments so that a test can make
  // them disagree.
  return cat({magia(), {2, origine, static_cast<std::uint8_t>(nome.size())}, to_bytes(nome), le16(dichiarati),
              ripeti(0xC3, presenti)});
}

// The head of a version 4 file and any tail.
Bytes v4(std::uint8_t sotto, const std::string& nome, Bytes dopo_il_nome) {
  // With a 50-character name this makes 68 bytes before the tail, 15 of magic, 3 single bytes and
  // the name, so the salt starts at offset 68.
  return cat({magia(), {4, sotto, static_cast<std::uint8_t>(nome.size())}, to_bytes(nome), dopo_il_nome});
}

std::string rifiuto(const Bytes& file) {
  auto letto = parse_involucro(file);
  return letto ? "accettato" : letto.error();
}

TEST(Involucro, GoldenFormsParse) {
  auto tpm = v2(1);
  // 15 of magic, 3 for version, origin and name length, 50 of name, 2 of ciphertext length and 256
  // of ciphertext.
  EXPECT_EQ(tpm.size(), 326u);
  auto letto = parse_involucro(tpm);
  ASSERT_TRUE(letto) << letto.error();
  EXPECT_EQ(std::get<InvolucroTpm>(*letto), (InvolucroTpm{kNome, ripeti(0xC3, 256), 1}));
  EXPECT_EQ(write_involucro_v2(kNome, 1, ripeti(0xC3, 256)), tpm);

  auto blob = to_bytes("un blob di DPAPI, senza testa");
  EXPECT_EQ(std::get<InvolucroNudo>(*parse_involucro(blob)).blob, blob);

  // The head runs up to and including the ciphertext length. The parser must return exactly these
  // bytes, because they are authenticated together with the ciphertext.
  auto testa = v4(0, kNome, cat({Bytes(kSale.begin(), kSale.end()), le16(40)}));
  auto passphrase = cat({testa, ripeti(0x55, 40)});
  auto v = parse_involucro(passphrase);
  ASSERT_TRUE(v) << v.error();
  const auto& p = std::get<InvolucroPassphrase>(*v);
  EXPECT_FALSE(p.sopra_dpapi);
  EXPECT_EQ(p.origine, 0);
  EXPECT_EQ(p.nome, kNome);
  EXPECT_EQ(p.sale, kSale);
  EXPECT_EQ(p.testa, testa);
  EXPECT_EQ(p.cifrato, ripeti(0x55, 40));

  // Over DPAPI there is no key to name, so the name is empty. 17 bytes is the shortest ciphertext
  // accepted: a 16-byte tag and one byte of content.
  auto sopra_dpapi = parse_involucro(cat({v4(2, "", Bytes(kSale.begin(), kSale.end())), le16(17), ripeti(1, 17)}));
  ASSERT_TRUE(sopra_dpapi);
  EXPECT_TRUE(std::get<InvolucroPassphrase>(*sopra_dpapi).sopra_dpapi);
}

// The magic is 15 bytes. A shorter file is called truncated if it matches the beginning of the
// magic, as an empty one does; any other content is a bare blob, even when it differs from the
// magic by one late character.
TEST(Involucro, ShortFilesAreTruncatedOnlyWhenTheyCouldBeTheMagic) {
  EXPECT_EQ(rifiuto({}), "involucro della chiave troncato (0 byte)");
  EXPECT_EQ(rifiuto(to_bytes("morvane-chiave")), "involucro della chiave troncato (14 byte)");
  EXPECT_TRUE(std::holds_alternative<InvolucroNudo>(*parse_involucro(to_bytes("altri 14 byte."))));
  EXPECT_TRUE(std::holds_alternative<InvolucroNudo>(*parse_involucro(to_bytes("morvane-chiavX\x02"))));
  EXPECT_EQ(rifiuto(magia()), "involucro della chiave troncato dopo l'intestazione");
}

TEST(Involucro, DamagedFormsGiveTheirTexts) {
  auto sale = Bytes(kSale.begin(), kSale.end());
  auto maiuscola = kNome;
  // Still a hex digit, but upper case, so just the rule on the form of the name is broken.
  maiuscola.back() = 'F';
  struct Caso {
    Bytes file;
    std::string testo;
  };
  // The cases follow the layout, cutting or spoiling one field after another, so each text belongs
  // to the first defect met. A version 2 ciphertext must be 256 bytes in fact and as declared:
  // 255, 257 and a consistent 255 are all refused. In version 4 the range is 17 to 4096, so 16 and
  // 4097 fail even though declared and actual lengths agree, while 39 against a declared 40 fails
  // for the mismatch.
  const std::vector<Caso> casi{
      {cat({magia(), {3}}), "involucro della chiave nella versione 3, riservata a Hello: questa versione di Morvane non la apre"},
      {cat({magia(), {5}}), "involucro della chiave in una versione sconosciuta (5)"},
      {cat({magia(), {1}}), "involucro della chiave in una versione sconosciuta (1)"},
      {cat({magia(), {2}}), "involucro v2 troncato prima dell'origine"},
      {cat({magia(), {2, 2}}), "involucro v2 con un'origine sconosciuta (2)"},
      {cat({magia(), {2, 0}}), "involucro v2 troncato prima del nome"},
      {cat({magia(), {2, 0, 50}, to_bytes("Morvane-")}), "involucro v2 troncato nel nome"},
      {v2(0, maiuscola), "involucro v2 con un nome di chiave che non e' di Morvane"},
      {v2(0, "Altro-magazzino-0123456789abcdef0123456789abcdef00"), "involucro v2 con un nome di chiave che non e' di Morvane"},
      {cat({magia(), {2, 0, 50}, to_bytes(kNome), {1}}), "involucro v2 troncato prima del cifrato"},
      {v2(0, kNome, 256, 255), "involucro v2 con un cifrato di 255 byte (dichiarati 256, attesi 256)"},
      {v2(0, kNome, 256, 257), "involucro v2 con un cifrato di 257 byte (dichiarati 256, attesi 256)"},
      {v2(0, kNome, 255, 255), "involucro v2 con un cifrato di 255 byte (dichiarati 255, attesi 256)"},
      {cat({magia(), {4}}), "involucro v4 troncato prima di cio' che c'e' sotto"},
      {cat({magia(), {4, 0}}), "involucro v4 troncato prima del nome"},
      {cat({magia(), {4, 0, 50}, to_bytes("Morvane")}), "involucro v4 troncato nel nome"},
      {v4(2, kNome, {}), "involucro v4 con un nome di chiave sopra DPAPI"},
      {v4(3, "", {}), "involucro v4 con un sotto sconosciuto (3)"},
      {v4(1, maiuscola, {}), "involucro v4 con un nome di chiave che non e' di Morvane"},
      {v4(0, "", {}), "involucro v4 con un nome di chiave che non e' di Morvane"},
      {v4(0, kNome, ripeti(0, 15)), "involucro v4 troncato nel sale"},
      {v4(0, kNome, ripeti(0, 16)), "involucro v4 troncato prima del cifrato"},
      {v4(0, kNome, ripeti(0, 17)), "involucro v4 troncato prima del cifrato"},
      {v4(0, kNome, cat({sale, le16(16), ripeti(0, 16)})), "involucro v4 con un cifrato di 16 byte (dichiarati 16)"},
      {v4(0, kNome, cat({sale, le16(4097), ripeti(0, 4097)})), "involucro v4 con un cifrato di 4097 byte (dichiarati 4097)"},
      {v4(0, kNome, cat({sale, le16(40), ripeti(0, 39)})), "involucro v4 con un cifrato di 39 byte (dichiarati 40)"},
  };
  for (const auto& caso : casi) EXPECT_EQ(rifiuto(caso.file), caso.testo);
}

TEST(Involucro, WritingRefusesWhatTheReaderWouldRefuse) {
  auto maiuscola = kNome;
  // Index 20 is the third hex digit, just after the 18 characters of prefix, so the upper-case
  // check covers more than the last place.
  maiuscola[20] = 'A';
  EXPECT_FALSE(is_store_key_name(maiuscola));
  EXPECT_FALSE(is_store_key_name(kNome + "0"));
  EXPECT_EQ(write_involucro_v2(maiuscola, 0, ripeti(0, 256)).error(), "il nome della chiave del TPM non e' della forma di Morvane");
  EXPECT_EQ(write_involucro_v2(kNome, 0, ripeti(0, 255)).error(), "il cifrato del TPM e' di 255 byte, non 256");
}

TEST(Involucro, PassphraseSealsOpensAndRefuses) {
  auto passphrase = as_bytes("una passphrase lunga");
  auto tpm = v2(1);
  auto sigillato = seal_involucro_v4(tpm, passphrase, kSale);
  ASSERT_TRUE(sigillato) << sigillato.error();
  auto testa = std::get<InvolucroPassphrase>(*parse_involucro(*sigillato));
  EXPECT_EQ(testa.nome, kNome);
  EXPECT_EQ(testa.origine, 1);
  // 50 of name and 36 of fixed fields: 15 of magic, 3 single bytes, 16 of salt and 2 of length.
  EXPECT_EQ(testa.testa.size(), 50u + 36u);

  auto aperto = open_involucro_v4(*sigillato, passphrase);
  ASSERT_TRUE(aperto) << aperto.error().testo;
  EXPECT_EQ(Bytes(aperto->begin(), aperto->end()), tpm);
  EXPECT_EQ(open_involucro_v4(*sigillato, as_bytes("un'altra passphrase")).error(), ErroreV4::errata());

  // Offset 16 is the byte that says what lies underneath; turning 1 into 0 leaves a head that
  // still parses, so the authentication is what catches it. Offset 68 is the first byte of the
  // salt, which changes the derived key. The last byte belongs to the tag. None of these can be
  // told from a wrong passphrase, so that is the error given.
  for (std::size_t dove : {std::size_t{16}, std::size_t{18 + 50}, sigillato->size() - 1}) {
    auto manomesso = *sigillato;
    manomesso[dove] ^= 1;  // the origin bit, the salt, the tag
    EXPECT_TRUE(open_involucro_v4(manomesso, passphrase).error().passphrase_errata) << dove;
  }

  // Sealing parses its input first: a passphrase envelope is refused as content, and so is a
  // damaged one, with the parser's own text.
  EXPECT_EQ(seal_involucro_v4(*sigillato, passphrase, kSale).error(), "una passphrase non va sopra un'altra");
  EXPECT_EQ(seal_involucro_v4(magia(), passphrase, kSale).error(), "involucro della chiave troncato dopo l'intestazione");
  EXPECT_EQ(open_involucro_v4(tpm, passphrase).error().testo, "l'involucro non e' una v4");
  EXPECT_EQ(open_involucro_v4(to_bytes("nudo"), passphrase).error().testo, "l'involucro non e' una v4");
}

TEST(Involucro, InnerEnvelopeUpTo4080Bytes) {
  auto passphrase = as_bytes("passphrase");
  auto blob = ripeti(0x42, 4080);
  auto sigillato = seal_involucro_v4(blob, passphrase, kSale);
  ASSERT_TRUE(sigillato);
  // A bare blob has no name, so the head is 36 bytes; 4080 bytes of content and the 16-byte tag
  // reach the limit of 4096. One byte more would need 4097, which the reader refuses.
  EXPECT_EQ(sigillato->size(), 36u + 4096u);
  EXPECT_EQ(seal_involucro_v4(ripeti(0x42, 4081), passphrase, kSale).error(), "involucro troppo lungo per una v4");
}

// A passphrase envelope whose header names one inner envelope and whose content is another,
// sealed with the right key: the passphrase is right, the file is not.
TEST(Involucro, ContentMustBeWhatTheHeaderSays) {
  auto passphrase = as_bytes("passphrase giusta");
  auto sigilla_con_testa = [&](std::uint8_t sotto, const std::string& nome, const Bytes& dentro) {
    // The declared length includes the 16-byte tag that sealing adds to the content.
    auto testa = v4(sotto, nome, cat({Bytes(kSale.begin(), kSale.end()), le16(dentro.size() + 16)}));
    auto chiave = crypto::passphrase_key(passphrase, kSale);
    return cat({testa, crypto::aead_seal(chiave->expose(), Nonce12{}, testa, dentro)});
  };
  const std::string kTesto = "dentro la v4 non c'e' cio' che la sua testa dice";
  // Four disagreements in turn: another key name, another origin, DPAPI announced over a TPM
  // envelope, and a TPM key announced over a bare blob. Authentication succeeds in all of them, so
  // the comparison after decryption is what refuses.
  EXPECT_EQ(open_involucro_v4(sigilla_con_testa(0, kAltroNome, v2(0)), passphrase).error().testo, kTesto);
  EXPECT_EQ(open_involucro_v4(sigilla_con_testa(1, kNome, v2(0)), passphrase).error().testo, kTesto);
  EXPECT_EQ(open_involucro_v4(sigilla_con_testa(2, "", v2(0)), passphrase).error().testo, kTesto);
  EXPECT_EQ(open_involucro_v4(sigilla_con_testa(0, kNome, to_bytes("nudo")), passphrase).error().testo, kTesto);
  // The control: the same lambda with head and content in agreement opens, so the refusals above
  // are not due to the way it seals.
  EXPECT_TRUE(open_involucro_v4(sigilla_con_testa(0, kNome, v2(0)), passphrase));
}

TEST(Involucro, OpensEnvelopesOfAnIndependentWriter) {
  test::Cartella cartella;
  auto comando = fmt::format("{} '{}/custodia/involucro_v4.py' '{}'", QV_PYTHON, QV_DESKTOP_TESTS, cartella.path().string());
  // The script writes the passphrase, the sealed files and their expected contents into the
  // folder. A mistake shared by seal_involucro_v4 and open_involucro_v4 would pass the round trip
  // above but not this.
  ASSERT_EQ(std::system(comando.c_str()), 0) << comando;
  auto passphrase = test::read_file(cartella.path() / "passphrase.txt");
  ASSERT_FALSE(passphrase.empty());
  // One inner envelope of each kind: a TPM one, whose key name appears in the head, and a bare
  // blob without a name.
  for (std::string caso : {"tpm", "nudo"}) {
    auto file = test::read_file(cartella.path() / (caso + ".v4"));
    auto aperto = open_involucro_v4(file, passphrase);
    ASSERT_TRUE(aperto) << caso << ": " << aperto.error().testo;
    EXPECT_EQ(Bytes(aperto->begin(), aperto->end()), test::read_file(cartella.path() / (caso + ".dentro"))) << caso;
  }
}

}  // namespace
}  // namespace qv::desktop

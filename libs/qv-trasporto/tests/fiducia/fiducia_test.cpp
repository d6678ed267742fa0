/*
 * Checks which server keys the client trusts and how the certificate check uses them. Trust is
 * derived from the held name list as normalised names and delegated key fingerprints; Verificatore
 * then judges a pinned name by its key alone and other names by the standard certificate check.
 * The fixture tests issue certificates from a test authority, and a refusal for an undelegated key
 * must stay recognisable through nested errors.
 */
#include "qv/trasporto/fiducia/fiducia.hpp"

#include <gtest/gtest.h>

#include "qv/test/test_ca.hpp"
#include "qv/trasporto/fiducia/verificatore.hpp"
#include "support_di_prova.hpp"

namespace qv::trasporto {
namespace {

using namespace std::chrono_literals;

Key32 key_of(const std::array<std::uint8_t, 32>& a) {
  Key32 k;
  std::copy(a.begin(), a.end(), k.begin());
  return k;
}

Key32 filled(std::uint8_t b) {
  Key32 k;
  k.fill(b);
  return k;
}

TEST(FiduciaTest, HostNamesInNormalForm) {
  struct Caso {
    std::string_view nome;
    std::string_view normale;
  };
  // Trailing dots go, however many, and ASCII capitals are lowered; the bytes of Ä stay as they
  // are. The expected literal is split so that the hex escape does not absorb the c that follows.
  for (auto c : {Caso{"Chat.Example.", "chat.example"}, Caso{"chat.example...", "chat.example"}, Caso{"...", ""},
                 Caso{"", ""}, Caso{"ÄCHAT", "\xC3\x84" "chat"}}) {
    EXPECT_EQ(normalize_host_name(c.nome), c.normale) << c.nome;
  }
}

TEST(FiduciaTest, TrustedNamesFoldOnlyAsciiCase) {
  Fiducia f{{"chat.example", "\xC3\xA4.example"}, {}, {}};
  EXPECT_TRUE(is_trusted_name(f, "CHAT.example."));
  EXPECT_TRUE(is_trusted_name(f, "\xC3\xA4.example"));
  EXPECT_FALSE(is_trusted_name(f, "\xC3\x84.example"));
  // A lone dot normalises to the empty name, which is not trusted.
  EXPECT_FALSE(is_trusted_name(f, "."));
}

TEST(FiduciaTest, TrustFromTheHeldListKeepsOnlyDelegationsThatCount) {
  protocol::ElencoDeiNomi lista;
  lista.revoche.push_back({protocol::TipoDelega::spki_sha256(), Bytes(32, 0x04), 0});
  lista.nomi_di_servizio = {"Chat.Example.", "chat.example", ""};
  lista.nomi_delle_macchine = {"m1.chat.example"};
  // Two keys survive. 0x01 is delegated to two machines but kept once; 0x03 has 31 bytes, 0x05 has
  // another type, and 0x04 is revoked above. The result is in ascending order although 0x02 comes
  // first here.
  lista.deleghe = {
      {protocol::TipoDelega::spki_sha256(), Bytes(32, 0x02), "m1", 0, 0},
      {protocol::TipoDelega::spki_sha256(), Bytes(32, 0x01), "m1", 0, 0},
      {protocol::TipoDelega::spki_sha256(), Bytes(32, 0x01), "m2", 0, 0},
      {protocol::TipoDelega::spki_sha256(), Bytes(31, 0x03), "m1", 0, 0},
      {protocol::TipoDelega::altro("spki-sha384"), Bytes(32, 0x05), "m1", 0, 0},
      {protocol::TipoDelega::spki_sha256(), Bytes(32, 0x04), "m1", 0, 0},
  };
  auto fiducia = trust_from_name_list(protocol::registry_from_list(lista));
  // The two spellings of chat.example collapse into one and the empty name is dropped.
  EXPECT_EQ(fiducia.nomi, (std::vector<std::string>{"chat.example", "m1.chat.example"}));
  EXPECT_EQ(fiducia.impronte, (std::vector<Key32>{filled(0x01), filled(0x02)}));
  EXPECT_TRUE(fiducia.radici_di_prova.empty());
}

TEST(FiduciaTest, TheDebugFormCountsKeysAndRootsWithoutShowingThem) {
  Fiducia f{{"chat.example"}, {filled(0xab), filled(0xcd)}, {Bytes{1, 2, 3}}};
  auto testo = debug_form(f);
  EXPECT_EQ(testo, "Fiducia { nomi: [chat.example], impronte: 2, radici_di_prova: 1, .. }");
}

TEST(FiduciaTest, AnUndelegatedKeyIsFoundAmongTheCauses) {
  auto non_delegata = std::make_shared<Guasto>(Guasto::non_delegata());
  Guasto diretto = Guasto::non_delegata();
  Guasto in_io{Guasto::Kind::Io, "handshake"};
  in_io.interno = non_delegata;
  Guasto in_causa{Guasto::Kind::Altro, "richiesta"};
  // Copies in_io, so its interno must be set by now. The search has to follow both kinds of link:
  // causa to the Io error, then interno to the undelegated key.
  in_causa.causa = std::make_shared<Guasto>(in_io);
  Guasto altro_certificato = Guasto::certificato_non_valido("certificate has expired");
  Guasto io_vuoto{Guasto::Kind::Io, "reset"};

  EXPECT_TRUE(chain_has_undelegated_key(diretto));
  EXPECT_TRUE(chain_has_undelegated_key(in_io));
  EXPECT_TRUE(chain_has_undelegated_key(in_causa));
  EXPECT_FALSE(chain_has_undelegated_key(altro_certificato));
  EXPECT_FALSE(chain_has_undelegated_key(io_vuoto));
  EXPECT_EQ(diretto.testo, "la chiave del certificato non e coperta da una delega ammessa");
}

struct VerificatoreTest : ::testing::Test {
  test::TestCa ca;
  // Real time, not the virtual clock, because the certificates issued in these tests have validity
  // periods relative to now.
  std::uint64_t adesso_s = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());

  std::expected<void, Guasto> check(const Verificatore& v, const test::IssuedCert& leaf, std::string_view nome) {
    auto catena = prova::der_of_pem(leaf.chain_pem);
    return v.check_server_certificate(catena[0], std::span(catena).subspan(1), nome, adesso_s);
  }
};

TEST_F(VerificatoreTest, PinnedNamesDependOnTheKeyAloneOtherNamesOnTheStandardCheck) {
  auto buono = ca.issue(test::LeafRequest({"chat.example"}, {"127.0.0.1"}));
  // Issued for another name and expired an hour ago, so the standard check would refuse it for
  // chat.example; acceptance below shows that the key alone decided.
  auto scaduto_altrove = ca.issue(test::LeafRequest({"altro.example"}).valid(-7200s, -3600s).with_key(test::KeyKind::Ed25519));
  auto rsa = ca.issue(test::LeafRequest({"chat.example"}).with_key(test::KeyKind::Rsa2048));
  auto v = Verificatore::build(Fiducia{{"127.0.0.1", "chat.example"},
                                       {key_of(scaduto_altrove.spki_sha256), key_of(rsa.spki_sha256)},
                                       prova::der_of_pem(ca.cert_pem())});
  ASSERT_TRUE(v) << v.error();
  struct Caso {
    const test::IssuedCert* leaf;
    std::string_view nome;
    bool accettato;
    bool non_delegata;
  };
  for (auto c : {
           Caso{&scaduto_altrove, "chat.example", true, false},
           Caso{&rsa, "CHAT.example.", true, false},
           // Valid by the standard check, but pinned and not delegated.
           Caso{&buono, "chat.example", false, true},
           // Not pinned: the standard check decides, and an address is never pinned.
           Caso{&buono, "127.0.0.1", true, false},
           Caso{&scaduto_altrove, "127.0.0.1", false, false},
           Caso{&buono, "web.example", false, false},
       }) {
    auto esito = check(**v, *c.leaf, c.nome);
    EXPECT_EQ(esito.has_value(), c.accettato) << c.nome;
    if (!esito) {
      EXPECT_EQ(chain_has_undelegated_key(esito.error()), c.non_delegata) << c.nome;
    }
  }
}

TEST_F(VerificatoreTest, WithoutDelegatedKeysEveryPinnedNameIsRefused) {
  auto leaf = ca.issue(test::LeafRequest({"chat.example"}));
  auto v = Verificatore::build(Fiducia{{"chat.example"}, {}, {}});
  ASSERT_TRUE(v);
  // No delegated key means refusal, not a fall back to the standard check; the cause confirms
  // which rule refused.
  auto esito = check(**v, leaf, "chat.example");
  ASSERT_FALSE(esito);
  EXPECT_TRUE(chain_has_undelegated_key(esito.error()));
}

TEST_F(VerificatoreTest, ARootThatIsNoCertificateFailsTheBuild) {
  // A root that does not parse fails the build rather than being skipped, so the error shows
  // before any certificate is checked.
  EXPECT_FALSE(Verificatore::build(Fiducia{{}, {}, {Bytes{0x30, 0x03, 0x01, 0x01, 0x00}}}));
}

TEST_F(VerificatoreTest, TheDebugFormNamesTheSchemesInOrder) {
  auto v = Verificatore::build(Fiducia{{"chat.example"}, {filled(1)}, {}});
  ASSERT_TRUE(v);
  auto testo = (*v)->debug_form();
  EXPECT_NE(testo.find("impronte: 1"), std::string::npos);
  // The order is checked because TLS lists signature schemes by preference.
  EXPECT_NE(testo.find("ecdsa_secp384r1_sha384:ecdsa_secp256r1_sha256:ed25519:rsa_pss_rsae_sha512"), std::string::npos);
}

}  // namespace
}  // namespace qv::trasporto

// Accounts made in one go: each is what its invite says as a client checks it, and each costs the
// service's file the same however many are held already.
#include <set>

#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/test/temporary_folder.hpp"
#include "servizio_di_prova.hpp"

namespace qv::servizio {
namespace {

Risposta in_blocco(Cliente& c, const std::string& query) { return c.chiedi("POST", "/prova/account-in-blocco?" + query); }

// The account named in the invite, as a client that takes the invite checks it: the device list
// the service serves under the name is the invite's address, signed by the invite's account key,
// and its device's prekeys verify.
void served_as_invited(Cliente& c, const std::string& nome, const std::string& testo) {
  SCOPED_TRACE(nome);
  const auto invito = protocol::parse_invite(testo);
  ASSERT_TRUE(invito) << invito.error().text();
  EXPECT_EQ(invito->display_name, nome);
  EXPECT_EQ(invito->expires_at_ms, 0u);
  const auto elenco =
      leggi_record<protocol::SignedDeviceList>(c.chiedi("GET", "/v1/devices", "", {{"x-qv-utente", nome}}));
  EXPECT_EQ(elenco.address, invito->address);
  EXPECT_TRUE(protocol::verify_device_list(elenco, invito->identity.verifying));
  const auto chiavi =
      leggi_record<protocol::KeyBundleResponse>(c.chiedi("GET", "/v1/keys/-", "", {{"x-qv-utente", nome}}));
  ASSERT_EQ(chiavi.bundles.size(), 1u);
  EXPECT_TRUE(protocol::verify_prekey_bundle(chiavi.bundles[0]));
}

TEST_F(ServizioTest, EachAccountMadeInOneGoIsWhatItsInviteSays) {
  const auto inviti = leggi_record<std::vector<std::string>>(in_blocco(cliente, "prefisso=folla&quanti=3"));
  ASSERT_EQ(inviti.size(), 3u);
  std::set<std::string> indirizzi;
  for (std::size_t i = 0; i < inviti.size(); ++i) {
    served_as_invited(cliente, fmt::format("folla{}", i), inviti[i]);
    indirizzi.insert(protocol::address_to_text(protocol::parse_invite(inviti[i])->address));
  }
  EXPECT_EQ(indirizzi.size(), 3u);
}

TEST_F(ServizioTest, ABulkRequestOutOfBoundsOrOnNamesTakenIsRefused) {
  struct Caso {
    const char* nome;
    const char* query;
    unsigned stato;
    const char* codice;
  };
  // In order: the last case meets the names the one before made.
  const Caso casi[] = {
      {"no prefix", "quanti=2", 400, "richiesta_illeggibile"},
      {"an empty prefix", "prefisso=&quanti=2", 400, "richiesta_illeggibile"},
      {"no count", "prefisso=folla", 400, "richiesta_illeggibile"},
      {"more than a request may make", "prefisso=folla&quanti=10001", 400, "richiesta_illeggibile"},
      {"two", "prefisso=doppio&quanti=2", 200, ""},
      {"the first again", "prefisso=doppio&quanti=1", 409, "account_non_creato"},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    const auto r = in_blocco(cliente, caso.query);
    EXPECT_EQ(r.stato, caso.stato) << r.corpo;
    if (caso.stato != 200) {
      EXPECT_EQ(codice(r), caso.codice);
    }
  }
}

TEST(AccountInBlocco, EachAccountCostsTheFileTheSameHoweverManyAreHeldAndAllComeBack) {
  constexpr unsigned kTratti = 4;
  constexpr unsigned kPerTratto = 25;
  test::TemporaryFolder cartella;
  OpzioniServizio opzioni;
  opzioni.stato.archivio = (cartella.path / "servizio.db").string();
  std::vector<std::string> inviti;
  {
    Servizio servizio(opzioni);
    Cliente cliente(servizio.ca_pem(), servizio.porta());
    // The bytes of record text each stretch of accounts cost the file.
    std::vector<std::uint64_t> costi;
    for (unsigned t = 0; t < kTratti; ++t) {
      const std::uint64_t prima = servizio.stato().byte_salvati();
      const auto fatti = leggi_record<std::vector<std::string>>(
          in_blocco(cliente, fmt::format("prefisso=tratto{}-&quanti={}", t, kPerTratto)));
      ASSERT_EQ(fatti.size(), kPerTratto);
      inviti.insert(inviti.end(), fatti.begin(), fatti.end());
      costi.push_back(servizio.stato().byte_salvati() - prima);
    }
    // Before, every change wrote again each account held: the fourth stretch cost the file
    // several times the first.
    EXPECT_LT(costi.back(), costi.front() + costi.front() / 4) << costi.front() << " then " << costi.back();
  }
  Servizio servizio(opzioni);
  Cliente cliente(servizio.ca_pem(), servizio.porta());
  for (unsigned t = 0; t < kTratti; ++t) {
    for (unsigned i : {0u, kPerTratto - 1}) {
      served_as_invited(cliente, fmt::format("tratto{}-{}", t, i), inviti[t * kPerTratto + i]);
    }
  }
}

}  // namespace
}  // namespace qv::servizio

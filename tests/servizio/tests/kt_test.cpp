// The transparency log: auditors' heads, histories and consistency proofs checked by the
// client's records, and a split view caught by the consistency check.
#include "servizio_di_prova.hpp"

namespace qv::servizio {
namespace {

// The fixture starts with two accounts, alice and bruno, and each puts two entries in the log,
// which gives the size of 4.
TEST_F(ServizioTest, AuditorsSignTheHeadThatIsServed) {
  const auto sth = leggi_record<protocol::SthResponse>(cliente.chiedi("GET", "/v1/kt/sth"));
  const auto storia = leggi_record<protocol::KtHistoryResponse>(
      cliente.chiedi("GET", "/v1/kt/history?aci=" + alice.indirizzo.aci.text()));
  ASSERT_EQ(sth.heads.size(), 2u);
  EXPECT_EQ(sth.size, 4u) << "the aci and the name of each account";
  for (const auto& [chiave, testa] : sth.heads) {
    // Size and root come from the history reply, not from the reply that carried the heads, so
    // each signature must hold for a tree learned separately. Registering an account between the
    // two requests would make them describe different trees.
    EXPECT_TRUE(protocol::verify_auditor_sth(testa, chiave, storia.size, storia.root));
  }
  // The vectors are compared in order, so the heads must be served in the same order as the
  // service's list of auditor keys.
  EXPECT_EQ(servizio.stato().chiavi_auditori(), (std::vector<Key32>{sth.heads[0].first, sth.heads[1].first}));
}

TEST_F(ServizioTest, HistoriesCarryProofsOfEveryEntry) {
  const auto storia = leggi_record<protocol::KtHistoryResponse>(
      cliente.chiedi("GET", "/v1/kt/history", "", {{"x-qv-utente", "alice"}}));
  EXPECT_EQ(storia.label, protocol::kt_username_label("alice"));
  ASSERT_EQ(storia.entries.size(), 1u);
  // This has to stop the test when it fails, because the optional is dereferenced on the next
  // lines.
  ASSERT_TRUE(storia.prove);
  ASSERT_EQ(storia.prove->size(), 1u);
  EXPECT_EQ(storia.entries[0].second.identity, alice.chiave());
  EXPECT_TRUE(protocol::verify_inclusion_proof((*storia.prove)[0], storia.entries[0].second, radice_di(storia.root)));
}

TEST_F(ServizioTest, ConsistencyProofsBetweenEveryPairOfSizesVerify) {
  AccountDiProva altri[] = {AccountDiProva("c1"), AccountDiProva("c2"), AccountDiProva("c3")};
  // Three more accounts add two entries each: 4 + 6 = 10, the size asserted below.
  for (auto& a : altri) a.registra(servizio.stato());
  const std::uint64_t n = servizio.stato().dimensione_registro();
  ASSERT_EQ(n, 10u);
  for (std::uint64_t m = 1; m <= n; ++m) {
    const auto vecchia = consistenza(cliente, m, m);
    // k starts at m, so a size compared with itself is covered too. With n = 10 that makes 55
    // pairs.
    for (std::uint64_t k = m; k <= n; ++k) EXPECT_TRUE(estende(vecchia, consistenza(cliente, m, k))) << m << " " << k;
  }
}

TEST_F(ServizioTest, ASplitViewFailsTheConsistencyCheck) {
  const std::uint64_t n = servizio.stato().dimensione_registro();
  // Taken before the fork, this is the view a client would remember. Both checks at the end
  // measure against it.
  const auto vista = consistenza(cliente, n);

  // A second client is shown a tree that forks after the first entry.
  servizio.stato().dividi_registro(1, {protocol::LogEntry{Key32{7}, {protocol::KtLabel::Aci{bruno.indirizzo.aci}}, 5}});
  const std::string divisa = servizio.indirizzo_della_vista_divisa();
  // The port is what follows the last colon, so a colon earlier in the address does no harm.
  Cliente altro(servizio.ca_pem(), static_cast<std::uint16_t>(std::stoul(divisa.substr(divisa.rfind(':') + 1))));
  const auto chiavi = leggi_record<protocol::KeyBundleResponse>(
      altro.chiedi("GET", "/v1/keys?aci=" + bruno.indirizzo.aci.text()));
  EXPECT_NE(chiavi.kt_entry.identity, bruno.chiave()) << "the split view binds bruno to another key";

  AccountDiProva dopo("dopo");
  dopo.registra(servizio.stato());
  EXPECT_FALSE(estende(vista, consistenza(altro, n)));
  // The same old view and the same size, asked of the undivided log. This shows that the refusal
  // above comes from the fork and not from the account registered since.
  EXPECT_TRUE(estende(vista, consistenza(cliente, n)));
}

}  // namespace
}  // namespace qv::servizio

// Members added and taken out through the transitions against the test service: every epoch
// moves on here and on the devices that stay, and a removed device reads nothing sent after.
#include "gruppi/rimozione_dal_gruppo.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/buste_in_arrivo.hpp"
#include "gruppi/invio_di_gruppo.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/corpo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"

namespace qv::client::test {
namespace {

namespace mls = gruppi::mls;

// Runs removals as ada's device and follows their effect on bruno's devices, whose own MLS groups
// live in the test. `togli` and `invia` call the operations directly, while `segue` and `legge`
// let one of bruno's devices apply a commit or read a message. Epochs tie the tests together:
// bringing bruno in moves 0 to 1, a removal moves one further, and a refused one moves nothing.
// One test calls no removal itself, but delivers a message and waits for the engine to act on it.
struct RimozioneDalGruppo : OperazioniDiGruppo {
  std::expected<protocol::GroupInfo, ClientError> togli(const std::string& group_id,
                                                        std::vector<protocol::MemberRef> membri) {
    // The lambda captures nothing and takes its arguments as parameters, because a coroutine keeps
    // its parameters in its own frame, while captures would die with the temporary lambda.
    return s.corri([](Engine& engine, std::string id, std::vector<protocol::MemberRef> chi)
                       -> boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> {
      // `held` keeps the group lock until the removal has finished; dropping it sooner would let
      // another group operation in halfway.
      auto held = co_await engine.gruppi.group_ops_lock.prendi();
      co_return co_await gruppi::remove_from_group(engine, std::move(id), std::move(chi), false);
    }(engine(), group_id, std::move(membri)));
  }
  bool invia(const std::string& group_id, std::string testo) {
    // Passed on because the call needs it; the helper reports only whether sending succeeded.
    bool stored = false;
    gruppi::MessaggioInUscita m{group_id, std::move(testo), std::nullopt, std::nullopt, std::nullopt};
    return s.corri(gruppi::send_group_message(engine(), std::move(m), stored)).has_value();
  }
  // Bruno's list as this device last stored it, his device 1 revoked.
  void revocato_il_secondo_di_bruno() {
    std::vector<protocol::DeviceEntry> voci;
    for (const auto& d : bruno.dispositivi) voci.push_back({d.id, d.identita, "prova", 1000, std::nullopt, 0, 0});
    // Has to be set before signing, so that the signed list already contains the revocation.
    voci[1].revoked_at_ms = orologio->ms;
    // Signed by device 0, which stays valid in the list.
    const auto elenco = protocol::sign_device_list(bruno.indirizzo, 2, std::move(voci), 2000, bruno.dispositivi[0].firma);
    auto store = engine().store.lock();
    // Goes straight into the store, so device 1 still has its leaf when it writes.
    ASSERT_TRUE(store::put_device_list(*store, bruno.indirizzo, as_bytes(protocol::signed_device_list_to_json(elenco))));
  }
  // Looks at the members in the stored record, not in the MLS tree, and matches on the device id
  // alone.
  bool dentro(const std::string& group_id, const Uuid& device) {
    const auto members = scheda(group_id).members;
    return std::ranges::any_of(members, [&](const auto& m) { return m.device == device; });
  }

  // Collects the log lines, the only sign the test has that the background removal is over.
  RigheScritte righe;
};

TEST_F(RimozioneDalGruppo, ARevokedDeviceThatWritesIsTakenOutInTheBackground) {
  bruno_in_rubrica();
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0, 1});
  revocato_il_secondo_di_bruno();
  (void)drain_events(engine());
  // Written from device 1's own group state, so it is a genuine message of the current epoch and
  // only the revocation speaks against it.
  const Bytes scritto =
      mls::encrypt_group_body(gruppi_di_bruno.at(1), *di_bruno.at(1), "ciao", std::nullopt, "u1", std::nullopt, std::nullopt)
          .value();
  // Taken before delivery, since the removal may start as soon as the envelope is handled.
  const auto epoca = epoca_qui(group_id);

  auto preso = s.corri(
      gruppi::take_group_envelope(engine(), protocol::Gruppo{group_id, protocol::GroupMessageKind::Application, to_hex(scritto), {}}));
  ASSERT_TRUE(preso) << error_text(preso.error());
  const auto arrivati = drain_events(engine());
  // Taking the envelope succeeds, yet the message is not announced.
  EXPECT_TRUE(std::ranges::none_of(arrivati, [](const auto& e) { return std::holds_alternative<eventi::GroupMessage>(e); }));
  // The removal can outlast the call above, so the test waits for its log line before looking at
  // the members.
  ASSERT_TRUE(fino_a_che([&] { return righe.contiene("foglia di un dispositivo revocato che agisce tolta da un gruppo"); }));
  EXPECT_FALSE(dentro(group_id, bruno.dispositivi[1].id));
  EXPECT_TRUE(dentro(group_id, bruno.dispositivi[0].id));
  // Exactly one commit: the removal is not repeated.
  EXPECT_EQ(epoca_qui(group_id), epoca + 1);
}

TEST_F(RimozioneDalGruppo, TheRemovedDeviceReadsNothingSentAfter) {
  const auto group_id = gruppo_nuovo();
  ASSERT_EQ(epoca_qui(group_id), 0u);
  entra_bruno(group_id, {0, 1});
  // Both devices enter in a single commit, so the epoch moves by one and not by two.
  EXPECT_EQ(epoca_qui(group_id), 1u);
  EXPECT_EQ(gruppi_di_bruno.at(0).group.epoch(), 1u);

  const std::size_t prima = ricevute(1);
  auto tolto = togli(group_id, {di_bruno.at(1)->identity()});
  ASSERT_TRUE(tolto) << error_text(tolto.error());
  // Three leaves, ada's and bruno's two, less the one removed.
  EXPECT_EQ(tolto->members.size(), 2u);
  EXPECT_EQ(epoca_qui(group_id), 2u);
  // The commit reaches the removed device too.
  EXPECT_EQ(ricevute(1), prima + 1);
  auto t = ultima_transizione();
  ASSERT_TRUE(t);
  // The transition records the epoch it starts from, 1, while the group here is already at 2.
  EXPECT_EQ(t->da_epoca, 1u);
  // Device 0 has to apply the commit first: the message below is encrypted for epoch 2, and it
  // could not read it from epoch 1.
  ASSERT_TRUE(segue(0, t->commit));
  EXPECT_EQ(gruppi_di_bruno.at(0).group.epoch(), 2u);

  ASSERT_TRUE(invia(group_id, "dopo la rimozione"));
  const Bytes dopo = consegne->payloads.back();
  auto letto = legge(0, dopo);
  ASSERT_TRUE(letto);
  EXPECT_EQ(mls::parse_group_body(*letto)->text, "dopo la rimozione");
  // Device 1 is handed the ciphertext directly, so this shows that its keys no longer fit; the
  // count below shows that the message was not delivered to it either.
  EXPECT_FALSE(legge(1, dopo));
  EXPECT_EQ(ricevute(1), prima + 1);
}

TEST_F(RimozioneDalGruppo, NobodyTakesOutTheirOwnLeaf) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  protocol::MemberRef mio;
  // Address and device are enough to name a leaf; the identity is left unset.
  mio.address = ada.indirizzo;
  mio.device = ada.dispositivi[1].id;
  auto tolto = togli(group_id, {mio});
  ASSERT_FALSE(tolto);
  EXPECT_EQ(error_text(tolto.error()),
            "errore di gruppo: errore di serializzazione: nessuna delle foglie da rimuovere e nell'albero (la propria "
            "non si toglie: si esce annunciandolo)");
  // Still the epoch of bruno's entry: the refusal came before any commit landed.
  EXPECT_EQ(epoca_qui(group_id), 1u);
}

}  // namespace
}  // namespace qv::client::test

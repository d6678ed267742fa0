/*
 * Gives ada's client direct access to its stored group records and brings it into a group that
 * bruno made. The client p is opened while the members are initialized, before the constructor
 * registers bruno. gruppo_di_bruno plays both sides in one call, from ada's key package to her
 * taking in the Welcome.
 */
#include "prova_link.hpp"

#include "gruppi/buste_in_arrivo.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/legame.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client::gruppi::test {

ConLink::ConLink() {
  bruno.registra(s.servizio.stato());
  for (const char* c : {"token", "commit"}) {
    servizio::prova::Cliente http(s.servizio.ca_pem(), s.servizio.porta());
    EXPECT_EQ(http.chiedi("POST", std::string("/prova/esito-confronto?confronto=") + c + "&esito=corrisponde").stato,
              200U);
  }
}

protocol::GroupInfo ConLink::scheda(const std::string& group_id) {
  // The store's lock is a temporary that lasts to the end of this statement, so cambia takes it
  // once to read and again to write, and its callback runs without it.
  auto text = store::group_get(*engine().store.lock(), group_id);
  EXPECT_TRUE(text && *text);
  return protocol::parse_group_info(as_bytes(**text)).value();
}

void ConLink::salva(const protocol::GroupInfo& record) {
  ASSERT_TRUE(store::group_put(*engine().store.lock(), record.id, protocol::serialize_group_info(record), 1));
}

std::string ConLink::gruppo_di_bruno() {
  const std::uint8_t chiunque = 2;
  {
    // The lock ends with this block, before the participant's state is opened from the same
    // engine.
    auto store = engine().store.lock();
    EXPECT_TRUE(store::meta_put(*store, "chi_puo_aggiungermi_ai_gruppi", ByteView(&chiunque, 1)));
  }
  auto io = partecipante(*p);
  auto kp = mls::new_key_package(io->participant());
  EXPECT_TRUE(kp && save_mls_state_locked(engine(), *io, false));
  protocol::MemberRef m;
  m.address = bruno.indirizzo;
  m.device = bruno.dispositivi[0].id;
  m.label = protocol::placeholder_username_for_address(bruno.indirizzo);
  m.identity = bruno.dispositivi[0].identita;
  auto signer = mls::Signer::generate();
  // Signed once the address, device, label and identity are set, because the transcript is built
  // from m as it stands here.
  m.legame = to_hex(crypto::ed25519_sign(bruno.dispositivi[0].firma, mls::legame_foglia_transcript(m, signer.public_key)));
  di_bruno = std::make_unique<mls::Participant>(std::move(m), std::move(signer));
  auto made = mls::create_mls_group(*di_bruno, false);
  EXPECT_TRUE(made);
  const std::vector<qv::mls::KeyPackage> nuovi{*kp};
  auto added = mls::commit_add_members(*made, *di_bruno, nuovi);
  EXPECT_TRUE(added);
  const std::string group_id = to_hex(made->group.group_id());
  auto joined = corri(*p, take_group_envelope(engine(), protocol::Gruppo{group_id, protocol::GroupMessageKind::Welcome,
                                                                          to_hex(added->welcome), {}}));
  EXPECT_TRUE(joined) << (joined ? "" : error_text(joined.error()));
  (void)drain_events(engine());
  // Bruno's group handle is a local and goes away on return; only his participant stays, in
  // di_bruno.
  return group_id;
}

}  // namespace qv::client::gruppi::test

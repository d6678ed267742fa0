
/*
 * Checks that a pending request for the account's name goes out to the sibling devices, and that
 * its mark in the store is removed only once the sending worked. The fixture also collects the log
 * lines of this area, which tell a failed run from one with nothing to do.
 */
#include <mutex>

#include "qv/client/chiavi.hpp"
#include "contatti/contatti_di_prova.hpp"
#include "qv/client/engine.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {
namespace {

struct NomeDaiFratelli : test::ContattiTest {
  NomeDaiFratelli() {
    esecuzione::imposta_scarico([this](const esecuzione::RigaDiRegistro& r) {
      // The sink may be called from a runtime thread, hence the lock around righe.
      std::lock_guard l(m);
      if (r.area == "qv_client::dispositivi") righe.push_back(r);
    });
  }
  // The sink captures this, so it is removed before m and righe are destroyed.
  ~NomeDaiFratelli() override { esecuzione::imposta_scarico({}); }

  void in_sospeso() { ASSERT_TRUE(store::meta_put(*engine().store.lock(), kNomeDaChiedereAiFratelli, as_bytes("1"))); }
  bool sospeso() { return store::meta_get(*engine().store.lock(), kNomeDaChiedereAiFratelli)->has_value(); }
  void chiedi() { esecuzione::block_on(client->runtime(), ask_siblings_for_name(engine())); }

  std::mutex m;
  std::vector<esecuzione::RigaDiRegistro> righe;
};

TEST_F(NomeDaiFratelli, NothingPendingSendsNothing) {
  chiedi();
  EXPECT_TRUE(miei->inviati.empty());
  EXPECT_TRUE(righe.empty());
}

TEST_F(NomeDaiFratelli, ASentRequestIsNoLongerPending) {
  in_sospeso();
  chiedi();
  ASSERT_EQ(miei->inviati.size(), 1u);
  EXPECT_EQ(miei->inviati[0], protocol::MessageBody{protocol::MessageBody::Typing{false}});
  EXPECT_FALSE(sospeso());
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].messaggio, "nome chiesto ai fratelli dopo un ripristino");
  EXPECT_EQ(righe[0].campi, (std::vector<std::pair<std::string, std::string>>{{"fratelli", "2"}}));
}

TEST_F(NomeDaiFratelli, AFailedSendKeepsTheRequestForTheNextRun) {
  in_sospeso();
  miei->raggiungibili = false;
  chiedi();
  EXPECT_TRUE(sospeso());
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].messaggio, "nome non chiesto ai fratelli");
  EXPECT_EQ(righe[0].livello, esecuzione::Livello::Avviso);

  // Nothing is marked again here: the mark left by the failed run is enough for the second one to
  // send.
  miei->raggiungibili = true;
  chiedi();
  EXPECT_FALSE(sospeso());
}

}  // namespace
}  // namespace qv::client

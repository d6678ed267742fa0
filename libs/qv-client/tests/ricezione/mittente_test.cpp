/*
 * Checks when a delivery is refused because of the device that sent it. The first test puts signed
 * lists straight to the revocation rule. The others run whole deliveries: a first message leaves a
 * session, a device list is put in the store under the sender's address, and the next message
 * meets it. Each outcome is read from the error text and from what stays stored, the session and
 * the rows.
 */
#include "ricezione/mittente.hpp"

#include <gtest/gtest.h>

#include "prova_ricezione.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"

namespace qv::client {
namespace {

using test::Dispositivo;
using test::quanti;
using test::Ricevente;
using test::Scrivente;

// With `revocato` empty the entry stands as a live device; a value marks it revoked.
protocol::DeviceEntry voce(const Dispositivo& d, std::optional<std::uint64_t> revocato) {
  return {d.id, d.pubblica(), "prova", 1000, revocato, 0, 0};
}

// One live entry outweighs a revoked one for the same device: a list holding `a` revoked at 5 and
// `a` live gives false. A list that names only `b`, or nobody, does not revoke `a` either.
TEST(DispositivoRevocato, SoloQuandoOgniVoceLoRevoca) {
  Dispositivo a;
  Dispositivo b;
  struct Caso {
    std::vector<protocol::DeviceEntry> voci;
    bool revocato;
  };
  const Caso casi[] = {
      {{voce(b, std::nullopt)}, false},
      {{voce(a, 5)}, true},
      {{voce(a, 5), voce(a, std::nullopt)}, false},
      {{}, false},
  };
  for (const auto& c : casi) {
    const auto lista = protocol::sign_device_list(a.indirizzo, 1, c.voci, 1, a.chiavi.signing_seed);
    EXPECT_EQ(device_revoked_in(lista, a.id), c.revocato);
  }
}

struct Mittente : ::testing::Test {
  Ricevente noi;
  Scrivente anna{noi.bundle};
};

// After the first message the stored session opens; a verified list that revokes the device stops
// the next one and removes the session.
TEST_F(Mittente, UnDispositivoRevocatoNonScrive) {
  ASSERT_TRUE(noi.ricevi(anna, anna.scrivi("uno")));
  const auto lista =
      protocol::sign_device_list(anna.io.indirizzo, 2, {voce(anna.io, 5)}, 2, anna.io.chiavi.signing_seed);
  {
    auto store = noi.engine().store.lock();
    ASSERT_TRUE(store::put_device_list(*store, anna.io.indirizzo, as_bytes(protocol::json::to_json(lista))));
  }
  // The `false` leaves out the initial message, so the session stored by "uno" is the one this
  // delivery has to rely on.
  auto esito = noi.ricevi(anna, anna.scrivi("due"), false);
  ASSERT_FALSE(esito);
  EXPECT_EQ(error_text(esito.error()),
            "elenco dei dispositivi non attendibile: un messaggio da un dispositivo revocato: non e stato scritto");
  EXPECT_FALSE(noi.sessione(anna.io));
  EXPECT_EQ(noi.righe(anna.io.indirizzo), 1u);
}

TEST_F(Mittente, UnElencoFirmatoDaAltriNonRevocaNulla) {
  ASSERT_TRUE(noi.ricevi(anna, anna.scrivi("uno")));
  Dispositivo intruso;
  // The same revocation as in the test above, but signed with a stranger's seed: the stored list
  // has no effect and the second row is written.
  const auto lista = protocol::sign_device_list(anna.io.indirizzo, 2, {voce(anna.io, 5)}, 2, intruso.chiavi.signing_seed);
  {
    auto store = noi.engine().store.lock();
    ASSERT_TRUE(store::put_device_list(*store, anna.io.indirizzo, as_bytes(protocol::json::to_json(lista))));
  }
  ASSERT_TRUE(noi.ricevi(anna, anna.scrivi("due"), false));
  EXPECT_EQ(noi.righe(anna.io.indirizzo), 2u);
}

// A copy from a device of our own account that nothing signed proves is not written.
TEST_F(Mittente, UnaCopiaNonProvataDaUnNostroDispositivoSiRifiuta) {
  Dispositivo gemello;
  // The twin has our address with an id and keys of its own, which makes its message a copy
  // between our devices and not one from a contact.
  gemello.indirizzo = noi.io.indirizzo;
  Scrivente mio(noi.bundle, std::nullopt, gemello);
  auto esito = noi.ricevi(mio, mio.scrivi("copia"));
  ASSERT_FALSE(esito);
  EXPECT_EQ(error_text(esito.error()),
            "elenco dei dispositivi non attendibile: una copia di sincronizzazione da un dispositivo che non e nostro");
  EXPECT_EQ(quanti<eventi::KtFailure>(noi.eventi()), 1);
  EXPECT_FALSE(noi.sessione(gemello));
}

}  // namespace
}  // namespace qv::client

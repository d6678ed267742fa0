#pragma once
// What the upkeep tests share: this client made the second device of an account that the test
// service knows, and the 8-byte values of the meta table.

#include "chiavi/prova_chiavi.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client::test {

inline void come_secondo_dispositivo(ClientColServizio& c, const servizio::prova::AccountDiProva& account) {
  account.registra(c.servizio.stato());
  const auto& d = account.dispositivi[1];
  auto st = c.engine().store.lock();
  EXPECT_TRUE(store::identity_save(*st, account.indirizzo, account.nome_utente, SecretKey32(d.firma.view()),
                                   servizio::prova::seme_casuale()));
  EXPECT_TRUE(store::device_id_put(*st, d.id));
}

inline Bytes otto_byte(std::uint64_t v) {
  ByteWriter w;
  w.u64_be(v);
  return Bytes(w.view().begin(), w.view().end());
}

}  // namespace qv::client::test

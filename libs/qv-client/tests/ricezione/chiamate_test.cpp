#include "qv/client/ricezione/chiamate.hpp"

#include <gtest/gtest.h>

#include "prova_elaborazione.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"

namespace qv::client {
namespace {

using protocol::SegnaleChiamata;
using test::B;
using test::Elaborante;

struct Chiamate : ::testing::Test {
  void chi_puo(std::uint8_t valore) {
    auto store = t.engine().store.lock();
    prova::must(store::meta_put(*store, "chi_puo_chiamarmi", ByteView(&valore, 1)));
  }
  std::expected<std::optional<ClientEvent>, ClientError> segnale(SegnaleChiamata passo, std::string dati,
                                                                 std::string call_id = "c1") {
    auto store = t.engine().store.lock();
    return receive_call_signal(*store, anna.io.indirizzo, anna.io.id, t.noi.io.indirizzo,
                               B::Chiamata{std::move(call_id), passo, std::move(dati)}, t.noi.orologio->ms);
  }
  bool puo() {
    auto store = t.engine().store.lock();
    return *may_call_me(*store, anna.io.indirizzo);
  }
  std::optional<store::PropostaMessaDaParte> proposta() {
    auto store = t.engine().store.lock();
    return *store::proposta_di_chiamata_get(*store);
  }

  Elaborante t;
  test::Scrivente anna = t.mittente();
};

std::string sdp_di(std::size_t bytes, std::size_t righe = 1) {
  std::string out = "v=0";
  for (std::size_t i = 1; i < righe; ++i) out += "\na";
  out.resize(std::max(bytes, out.size()), 'x');
  return out;
}

TEST_F(Chiamate, ILimitiDeiSegnaliAiLoroBordi) {
  chi_puo(2);
  struct Caso {
    const char* nome;
    SegnaleChiamata passo;
    std::string dati;
    std::optional<std::size_t> evento;
  };
  const auto passa = ClientEvent(eventi::CallSignal{}).index();
  const auto scartata = ClientEvent(eventi::ChiamataScartata{}).index();
  const std::vector<Caso> casi = {
      {"proposta di 3 byte", SegnaleChiamata::Proposta, "v=0", passa},
      {"proposta di 2 byte", SegnaleChiamata::Proposta, "v=", scartata},
      {"proposta di 16384 byte", SegnaleChiamata::Proposta, sdp_di(16'384), passa},
      {"proposta di 16385 byte", SegnaleChiamata::Proposta, sdp_di(16'385), scartata},
      {"proposta che non comincia con v=0", SegnaleChiamata::Proposta, "x=0 v=0", scartata},
      {"proposta di 512 righe", SegnaleChiamata::Proposta, sdp_di(0, 512), passa},
      {"proposta di 513 righe", SegnaleChiamata::Proposta, sdp_di(0, 513), scartata},
      {"risposta di 16385 byte", SegnaleChiamata::Risposta, sdp_di(16'385), {}},
      {"risposta di 16384 byte", SegnaleChiamata::Risposta, sdp_di(16'384), passa},
      {"candidato vuoto", SegnaleChiamata::Candidato, "", {}},
      {"candidato di 2048 byte", SegnaleChiamata::Candidato, std::string(2048, 'c'), passa},
      {"candidato di 2049 byte", SegnaleChiamata::Candidato, std::string(2049, 'c'), {}},
      {"chiusura di 2049 byte", SegnaleChiamata::Chiusura, std::string(2049, 'c'), {}},
      {"schermo che non si legge", SegnaleChiamata::Schermo, "{", {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto esito = segnale(c.passo, c.dati);
    ASSERT_TRUE(esito);
    ASSERT_EQ(esito->has_value(), c.evento.has_value());
    if (c.evento) {
      EXPECT_EQ((*esito)->index(), *c.evento);
    }
  }
}

TEST_F(Chiamate, ChiPuoChiamarmi) {
  // Never chosen: only someone the user wrote to.
  EXPECT_FALSE(puo());
  {
    auto store = t.engine().store.lock();
    store::NewMessage m;
    m.peer = anna.io.indirizzo;
    m.outgoing = true;
    m.at_ms = 1;
    m.state = "inviato";
    m.body = "ciao";
    m.uid = "u";
    prova::must(store::store_message(*store, m, {}, 1));
  }
  EXPECT_TRUE(puo());
  chi_puo(0);
  EXPECT_FALSE(puo());

  t.contatto(anna, "anna", [](protocol::Contact& c) { c.chiamate = true; });
  EXPECT_TRUE(puo());
  chi_puo(2);
  t.contatto(anna, "anna", [](protocol::Contact& c) { c.chiamate = false; });
  EXPECT_FALSE(puo());
  t.contatto(anna, "anna", [](protocol::Contact& c) {
    c.chiamate = true;
    c.richiesta = true;
  });
  EXPECT_FALSE(puo());
}

TEST_F(Chiamate, LaPropostaSiTieneFinoAlSuoRifiuto) {
  const auto scartata = segnale(SegnaleChiamata::Proposta, "v=0");
  ASSERT_TRUE(scartata);
  EXPECT_TRUE(std::holds_alternative<eventi::ChiamataScartata>(**scartata));
  EXPECT_FALSE(proposta());

  chi_puo(2);
  auto esito = segnale(SegnaleChiamata::Proposta, "v=0");
  ASSERT_TRUE(esito);
  EXPECT_EQ(std::get<eventi::CallSignal>(**esito),
            (eventi::CallSignal{protocol::address_to_text(anna.io.indirizzo), "c1", SegnaleChiamata::Proposta, "v=0",
                                anna.io.id.text()}));
  ASSERT_TRUE(proposta());
  EXPECT_EQ(proposta()->call_id, "c1");
  EXPECT_EQ(proposta()->peer, protocol::address_to_text(anna.io.indirizzo));

  ASSERT_TRUE(segnale(SegnaleChiamata::Chiusura, "", "altra"));
  EXPECT_TRUE(proposta());
  ASSERT_TRUE(segnale(SegnaleChiamata::Rifiuto, "", "c1"));
  EXPECT_FALSE(proposta());
}

// With no group layer here nobody is a member of the entered group call: its signals are
// handled one to one.
TEST_F(Chiamate, UnaChiamataDiGruppoSenzaMembriSiTrattaUnoAUno) {
  chi_puo(2);
  {
    auto store = t.engine().store.lock();
    prova::must(store::chiamata_di_gruppo_entrata_put(*store, {"g", "c1", static_cast<std::int64_t>(t.noi.orologio->ms)}));
  }
  auto esito = segnale(SegnaleChiamata::Candidato, "c");
  ASSERT_TRUE(esito);
  EXPECT_TRUE(std::holds_alternative<eventi::CallSignal>(**esito));
}

TEST(ChiamataAltrove, SoloUnaRispostaNostraDaUnAltroDispositivo) {
  const protocol::IdentityAddress anna{protocol::RealmId::public_realm(), Uuid::random()};
  const Uuid device = Uuid::random();
  struct Caso {
    const char* nome;
    SegnaleChiamata passo;
    std::string dati;
    std::optional<bool> uscente;
    bool evento;
  };
  const Caso casi[] = {
      {"rifiutata, senza segno", SegnaleChiamata::Rifiuto, "", std::nullopt, true},
      {"accettata, uscente", SegnaleChiamata::Accettata, "", true, true},
      {"rifiutata, entrante", SegnaleChiamata::Rifiuto, "", false, false},
      {"proposta", SegnaleChiamata::Proposta, "v=0", true, false},
      {"accettata oltre i limiti", SegnaleChiamata::Accettata, std::string(2049, 'x'), true, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto event = call_answered_elsewhere(anna, {"c", c.passo, c.dati}, device, c.uscente);
    ASSERT_EQ(event.has_value(), c.evento);
    if (event) {
      EXPECT_EQ(*event, (eventi::ChiamataAltrove{protocol::address_to_text(anna), "c", c.passo, c.dati, device.text()}));
    }
  }
}

}  // namespace
}  // namespace qv::client

/*
 * Puts incoming call signals through the receiving code against a test store and checks what comes
 * out: an event for one caller, an event for a group, a discarded call, or nothing. The Chiamate
 * fixture sends signals from anna at the test clock's time, then reads back the setting's effect
 * and the proposal that was kept. For group calls a small group layer replaces the engine's own
 * and counts the questions put to it, so a refusal made before asking can be told from one made by
 * its answer. The last test checks separately which signals from another device of ours become a
 * "handled elsewhere" event.
 */
#include "ricezione/chiamate.hpp"

#include <gtest/gtest.h>

#include "prova_elaborazione.hpp"
#include "qv/client/chiavi/catena.hpp"
#include "qv/client/porte.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"

namespace qv::client {
namespace {

using protocol::SegnaleChiamata;
using test::B;
using test::Elaborante;

// Signals go from anna's address and device to our own, stamped with the test clock, so a test
// changes a call's age by moving orologio->ms.
struct Chiamate : ::testing::Test {
  // The setting is stored as one raw byte. In these tests 2 lets in a sender who is not a contact,
  // and 0 turns away everyone whose contact does not allow calls.
  void chi_puo(std::uint8_t valore) {
    auto store = t.engine().store.lock();
    prova::must(store::meta_put(*store, "chi_puo_chiamarmi", ByteView(&valore, 1)));
  }
  // The result has three outcomes: an error, no event at all, or an event. That is why the tests
  // check the outer value first and then reach the event with a double dereference.
  std::expected<std::optional<ClientEvent>, ClientError> segnale(SegnaleChiamata passo, std::string dati,
                                                                 std::string call_id = "c1") {
    auto store = t.engine().store.lock();
    return receive_call_signal(*t.engine().membri_dei_gruppi, *store, anna.io.indirizzo, anna.io.id, t.noi.io.indirizzo,
                               B::Chiamata{std::move(call_id), passo, std::move(dati)}, t.noi.orologio->ms);
  }
  // Asks the one-to-one rule directly, without sending a signal, so bounds and group calls play no
  // part in the answer.
  bool puo() {
    auto store = t.engine().store.lock();
    return *may_call_me(*store, anna.io.indirizzo);
  }
  // Reads the store again on each call, so it shows what the last signal left behind.
  std::optional<store::PropostaMessaDaParte> proposta() {
    auto store = t.engine().store.lock();
    return *store::proposta_di_chiamata_get(*store);
  }

  // Must stay declared before anna, who is built from it.
  Elaborante t;
  test::Scrivente anna = t.mittente();
};

// Gives text that begins with v=0, has the wanted number of lines and is padded to the wanted
// size. The resize never cuts: sdp_di(0, 512) stays at 3 + 511 * 2 = 1025 bytes, far below the
// byte limit, so only its line count can decide.
std::string sdp_di(std::size_t bytes, std::size_t righe = 1) {
  std::string out = "v=0";
  for (std::size_t i = 1; i < righe; ++i) out += "\na";
  out.resize(std::max(bytes, out.size()), 'x');
  return out;
}

TEST_F(Chiamate, ILimitiDeiSegnaliAiLoroBordi) {
  // Opens calls to senders who are not contacts, so that a discarded proposal can only be due to
  // its bounds.
  chi_puo(2);
  struct Caso {
    const char* nome;
    SegnaleChiamata passo;
    std::string dati;
    // Empty means the signal is swallowed without an event; otherwise it holds the index of the
    // expected event type.
    std::optional<std::size_t> evento;
  };
  // The indexes are taken from default-built events, so the rows compare the kind of event and not
  // its content.
  const auto passa = ClientEvent(eventi::CallSignal{}).index();
  const auto scartata = ClientEvent(eventi::ChiamataScartata{}).index();
  // A proposal out of bounds still yields a ChiamataScartata, while an answer, candidate, closing
  // or screen signal out of bounds yields nothing. The rows sit on both sides of each limit: 16384
  // bytes pass and 16385 do not, 512 lines pass and 513 do not, 2048 bytes of candidate pass and
  // 2049 do not.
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
    // Stops here on a mismatch, because the check below dereferences the event.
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
    // The block ends the lock before puo() takes the store for itself.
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
  // One outgoing message to anna is enough while the setting is unset.
  EXPECT_TRUE(puo());
  // Once 0 is chosen, having written to her no longer counts.
  chi_puo(0);
  EXPECT_FALSE(puo());

  // The contact's own permission wins over the setting, in both directions: allowed under 0 here,
  // refused under 2 below.
  t.contatto(anna, "anna", [](protocol::Contact& c) { c.chiamate = true; });
  EXPECT_TRUE(puo());
  chi_puo(2);
  t.contatto(anna, "anna", [](protocol::Contact& c) { c.chiamate = false; });
  EXPECT_FALSE(puo());
  // A contact still marked as a request cannot call, even with calls allowed on it and the setting
  // at 2.
  t.contatto(anna, "anna", [](protocol::Contact& c) {
    c.chiamate = true;
    c.richiesta = true;
  });
  EXPECT_FALSE(puo());
}

TEST_F(Chiamate, LaPropostaSiTieneFinoAlSuoRifiuto) {
  // Nothing is set and anna was never written to, so the proposal is discarded and must not be
  // kept either.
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

  // A closing that names another call leaves the kept proposal alone; the refusal must carry the
  // same call id to remove it.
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
    // The entered group call has the id that segnale() uses by default and an age of zero, so only
    // the missing membership can keep the signal from going to the group.
    prova::must(store::chiamata_di_gruppo_entrata_put(*store, {"g", "c1", static_cast<std::int64_t>(t.noi.orologio->ms)}));
  }
  auto esito = segnale(SegnaleChiamata::Candidato, "c");
  ASSERT_TRUE(esito);
  EXPECT_TRUE(std::holds_alternative<eventi::CallSignal>(**esito));
}

// A group layer in which one device of one sender belongs to group "g"; it counts how often it
// is asked.
class UnSoloMembro final : public MembriDeiGruppi {
 public:
  UnSoloMembro(protocol::IdentityAddress a, Uuid d) : address(std::move(a)), device(d) {}
  // Finds nobody by label; the tests here rely on group_call_membership alone.
  std::expected<std::optional<MembroDelGruppo>, ClientError> member_by_label(store::Store&, std::string_view,
                                                                            std::string_view) override {
    return std::nullopt;
  }
  std::expected<bool, ClientError> group_call_membership(store::Store&, std::string_view group_id,
                                                         const protocol::IdentityAddress& sender,
                                                         const Uuid& d) override {
    // Counted before the comparison, so a question answered with no counts too.
    ++domande;
    // Group, address and device must all match: another device at the member's address is not a
    // member.
    return group_id == "g" && sender == address && d == device;
  }
  protocol::IdentityAddress address;
  Uuid device;
  int domande = 0;
};

// The group call "c1" of group "g" entered here, with a group layer of one member.
struct ConChiamataDiGruppo {
  // The call is entered at the clock's present time, so build this before moving the clock to give
  // the call an age. The layer is also installed in the engine, which lets signals sent through
  // the Chiamate fixture reach it.
  ConChiamataDiGruppo(Elaborante& e, const test::Scrivente& membro)
      : t(e), gruppo(std::make_shared<UnSoloMembro>(membro.io.indirizzo, membro.io.id)) {
    t.engine().membri_dei_gruppi = gruppo;
    auto store = t.engine().store.lock();
    prova::must(store::chiamata_di_gruppo_entrata_put(*store, {"g", "c1", static_cast<std::int64_t>(t.noi.orologio->ms)}));
  }
  // Goes straight to the group decision, past the proposal handling and the one-to-one setting.
  std::expected<std::optional<eventi::GroupCallSignal>, ClientError> per_il_gruppo(
      const protocol::IdentityAddress& da, const Uuid& device, std::string call_id) {
    auto store = t.engine().store.lock();
    return group_call_for_signal(*gruppo, *store, da, device, t.noi.io.indirizzo,
                                 B::Chiamata{std::move(call_id), SegnaleChiamata::Candidato, "c"}, t.noi.orologio->ms);
  }
  // Only a reference: the Elaborante must outlive this object.
  Elaborante& t;
  std::shared_ptr<UnSoloMembro> gruppo;
};

// What decides before the group layer is asked needs no group state: the call entered here, its
// age, and whether the sender may reach us at all.
TEST(ChiamateDiGruppoSenzaStato, IlSegnaleVaAlGruppoSoloPerLaChiamataEntrataDaChiPuoRaggiungerci) {
  // What is stored about anna before the signal arrives; Niente means no contact at all.
  enum class Prima : std::uint8_t { Niente, Bloccata, SenzaChiamate, ConChiamate, Recisa };
  struct Caso {
    const char* nome;
    std::uint64_t eta_ms;
    std::string call_id;
    Prima anna;
    bool da_noi;
    bool altro_dispositivo;
    // al_gruppo is whether the signal goes to the group, chiesto whether the layer was asked. They
    // differ only in the last row, where the layer is asked and says no.
    bool al_gruppo;
    bool chiesto;
  };
  // An age of exactly 86,400,000 ms still counts as the entered call; one millisecond more does
  // not, and the layer is then not even asked.
  const Caso casi[] = {
      {"un membro, appena entrati", 0, "c1", Prima::Niente, false, false, true, true},
      {"un membro, dopo un giorno esatto", 86'400'000, "c1", Prima::Niente, false, false, true, true},
      {"un membro, un giorno e un millisecondo dopo", 86'400'001, "c1", Prima::Niente, false, false, false, false},
      {"un'altra chiamata", 0, "c2", Prima::Niente, false, false, false, false},
      {"un nostro dispositivo", 0, "c1", Prima::Niente, true, false, false, false},
      {"un contatto bloccato", 0, "c1", Prima::Bloccata, false, false, false, false},
      {"un contatto che non puo chiamarci", 0, "c1", Prima::SenzaChiamate, false, false, false, false},
      {"un contatto che puo chiamarci", 0, "c1", Prima::ConChiamate, false, false, true, true},
      {"un reciso", 0, "c1", Prima::Recisa, false, false, false, false},
      {"un dispositivo che non e' nel gruppo", 0, "c1", Prima::Niente, false, true, false, true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // A new engine for each row, so neither contacts nor the question count carry over.
    Elaborante t;
    auto anna = t.mittente();
    ConChiamataDiGruppo g(t, anna);
    t.noi.orologio->ms += c.eta_ms;
    if (c.anna == Prima::Bloccata) t.contatto(anna, "anna", [](protocol::Contact& k) { k.blocked = true; });
    if (c.anna == Prima::SenzaChiamate) t.contatto(anna, "anna", [](protocol::Contact& k) { k.chiamate = false; });
    if (c.anna == Prima::ConChiamate) t.contatto(anna, "anna", [](protocol::Contact& k) { k.chiamate = true; });
    if (c.anna == Prima::Recisa) {
      auto store = t.engine().store.lock();
      prova::must(store::recisione_applica(*store, anna.io.indirizzo, 1, 1, std::nullopt));
    }
    // Only the address becomes ours; the device id stays anna's unless the row asks for another.
    const auto da = c.da_noi ? t.noi.io.indirizzo : anna.io.indirizzo;
    const Uuid device = c.altro_dispositivo ? Uuid::random() : anna.io.id;
    auto esito = g.per_il_gruppo(da, device, c.call_id);
    ASSERT_TRUE(esito) << error_text(esito.error());
    EXPECT_EQ(esito->has_value(), c.al_gruppo);
    EXPECT_EQ(g.gruppo->domande > 0, c.chiesto);
    if (*esito) {
      EXPECT_EQ(**esito, (eventi::GroupCallSignal{"g", "c1", protocol::address_to_text(anna.io.indirizzo),
                                                  SegnaleChiamata::Candidato, "c", anna.io.id.text()}));
    }
  }
}

// In the group's call a member rings whatever the one-to-one setting says, and its proposal is
// not kept as one made to us alone.
TEST_F(Chiamate, UnMembroDelGruppoSuonaAncheQuandoUnoAUnoNonPotrebbe) {
  ConChiamataDiGruppo g(t, anna);
  // With 0 and no contact for anna, a one-to-one proposal would be discarded, so an event here can
  // only come through the group.
  chi_puo(0);
  auto esito = segnale(SegnaleChiamata::Proposta, "v=0");
  ASSERT_TRUE(esito);
  ASSERT_TRUE(*esito);
  EXPECT_TRUE(std::holds_alternative<eventi::GroupCallSignal>(**esito));
  EXPECT_FALSE(proposta());
  // Once the group call is a day and a millisecond old, the same proposal is one to one again.
  t.noi.orologio->ms += 86'400'001;
  // The setting is still 0, so falling back to the one-to-one rule shows as a discarded call.
  esito = segnale(SegnaleChiamata::Proposta, "v=0");
  ASSERT_TRUE(esito);
  EXPECT_TRUE(std::holds_alternative<eventi::ChiamataScartata>(**esito));
  // A signal out of bounds never reaches the group either.
  t.noi.orologio->ms -= 86'400'001;
  // With the clock back, the call's age is zero again and the two-byte proposal fails on its size
  // alone.
  esito = segnale(SegnaleChiamata::Proposta, "v=");
  ASSERT_TRUE(esito);
  EXPECT_TRUE(std::holds_alternative<eventi::ChiamataScartata>(**esito));
}

TEST(ChiamataAltrove, SoloUnaRispostaNostraDaUnAltroDispositivo) {
  const protocol::IdentityAddress anna{protocol::RealmId::public_realm(), Uuid::random()};
  const Uuid device = Uuid::random();
  struct Caso {
    const char* nome;
    SegnaleChiamata passo;
    std::string dati;
    // Only an explicit false rules the event out; an absent mark is accepted like true.
    std::optional<bool> uscente;
    bool evento;
  };
  // A proposal is not an answer, so it gives no event even when marked outgoing, and an acceptance
  // of 2049 bytes is dropped for its size.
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

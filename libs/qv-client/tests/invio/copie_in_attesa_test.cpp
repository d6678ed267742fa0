/*
 * Exercises the queue of copies for one of our other devices while there is no chain to seal them
 * with. A send either gives back a sealed envelope or leaves its copy to the queue, and a drain
 * later seals the waiting copies in order and puts them in the outbox. The fixture watches both
 * ends, the queue of each device and the outbox opened as the sibling, and collects the logged
 * warnings, since that is where lost copies are reported. The order, the cap of 64 copies and the
 * wake-up flag are what the tests hold fixed.
 */
#include "invio/copie_in_attesa.hpp"

#include <mutex>

#include "prova_fratelli.hpp"
#include "invio/stato_dell_area.hpp"
#include "qv/esecuzione/registro.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

B testo(std::string t) { return B{B::Text{std::move(t), std::nullopt, std::nullopt, {}, std::nullopt}}; }

struct CopieInAttesa : ConIFratelli {
  CopieInAttesa() {
    esecuzione::imposta_scarico([this](const esecuzione::RigaDiRegistro& r) {
      std::lock_guard l(m);
      if (r.livello == esecuzione::Livello::Avviso) avvisi.push_back(r);
    });
  }
  // The sink captures this, so it has to be removed before the mutex and the list it writes to are
  // destroyed.
  ~CopieInAttesa() override { esecuzione::imposta_scarico({}); }

  // The uid doubles as the text. An empty result means that no envelope came back to the caller,
  // not that the copy stayed behind: c4 below returns nothing and still leaves in the drain its
  // own send sets off.
  std::optional<protocol::Envelope> manda(Fratello& f, const std::string& uid, bool comunque = false) {
    auto esito = corri(send_copy_to_sibling(engine(), io.address, f.party.device, uid, testo(uid), std::nullopt, comunque));
    EXPECT_TRUE(esito) << (esito ? "" : error_text(esito.error()));
    return esito ? std::move(*esito) : std::nullopt;
  }
  // A device without an entry and one with an empty queue both give an empty list. The lock on the
  // queue is held until the return.
  std::vector<std::string> in_attesa(const Fratello& f) {
    std::vector<std::string> out;
    auto coda = stato_di(engine().invio).sibling_copy_queue.lock();
    if (auto it = coda->find(f.party.device); it != coda->end()) {
      for (const auto& [uid, body] : it->second) out.push_back(uid);
    }
    return out;
  }
  std::vector<std::string> ricevuti(Fratello& f) {
    std::vector<std::string> out;
    for (const auto& aperto : apri_in_uscita(f)) out.push_back(aperto.id);
    return out;
  }
  std::vector<std::pair<std::string, std::string>> avvisi_dati() {
    std::lock_guard l(m);
    std::vector<std::pair<std::string, std::string>> out;
    // Only the first field is kept: for a single evicted copy it is the device, for leftovers
    // above the cap it is how many were lost.
    for (const auto& r : avvisi) out.emplace_back(r.messaggio, r.campi.empty() ? "" : r.campi.front().second);
    return out;
  }

  std::mutex m;
  std::vector<esecuzione::RigaDiRegistro> avvisi;
};

// The upper end is excluded: numerati(0, 3) gives c0, c1 and c2.
std::vector<std::string> numerati(int da, int a) {
  std::vector<std::string> out;
  for (int i = da; i < a; ++i) out.push_back("c" + std::to_string(i));
  return out;
}

TEST_F(CopieInAttesa, WithoutAChainCopiesWaitInOrderAndLeaveInOrderOnceItAppears) {
  auto& muto = fratello_muto();
  EXPECT_FALSE(manda(muto, "c0"));
  EXPECT_FALSE(manda(muto, "c1"));
  EXPECT_FALSE(manda(muto, "c2"));
  EXPECT_EQ(in_attesa(muto), numerati(0, 3));
  EXPECT_TRUE(in_uscita_per(muto).empty());

  // Even a caller that asks to try cannot seal without the chain; its copy joins the end.
  EXPECT_FALSE(manda(muto, "c3", true));
  EXPECT_EQ(in_attesa(muto), numerati(0, 4));

  // The sibling writing first is what gives us the chain, so from here on copies can be sealed for
  // it.
  scrive_per_primo(muto);
  // A new copy still does not overtake those waiting: the drain sends them all, it last.
  EXPECT_FALSE(manda(muto, "c4"));
  EXPECT_TRUE(in_attesa(muto).empty());
  EXPECT_EQ(ricevuti(muto), numerati(0, 5));
  for (const auto& f : in_uscita_per(muto)) {
    EXPECT_EQ(f.to, io.address);
    EXPECT_FALSE(f.initial);
    EXPECT_TRUE(f.sveglia);
    EXPECT_TRUE(f.idempotenza);
  }
  // With nothing waiting a copy is sealed at once and given back to the caller.
  EXPECT_TRUE(manda(muto, "c5"));
}

// The cap is 64 copies: with c0 to c64 queued, c0 goes and c1 to c64 stay. The loss is final, so
// the drain after the chain appears does not bring c0 back.
TEST_F(CopieInAttesa, TheSixtyFifthWaitingCopyEvictsTheOldest) {
  auto& muto = fratello_muto();
  for (const auto& uid : numerati(0, 65)) EXPECT_FALSE(manda(muto, uid));
  EXPECT_EQ(in_attesa(muto), numerati(1, 65));
  const auto dati = avvisi_dati();
  EXPECT_EQ(std::ranges::count(dati, std::pair<std::string, std::string>{
                                         "una copia per un altro dispositivo in attesa della catena e' stata persa",
                                         muto.party.device.text()}),
            1);

  scrive_per_primo(muto);
  corri(drain_sibling_copies(engine(), muto.party.device));
  EXPECT_EQ(ricevuti(muto), numerati(1, 65));
}

// The 60 leftovers c0 to c59 go in front of the 10 copies c60 to c69 queued meanwhile. That makes
// 70, 6 above the cap, so c0 to c5 are dropped from the front and c6 to c69 remain. The loss is
// logged once with its count, not once for each copy.
TEST_F(CopieInAttesa, LeftoversGoBackBeforeTheCopiesQueuedMeanwhileAndTheOldestAboveTheCapAreLost) {
  const Uuid dispositivo = Uuid::random(rng);
  for (const auto& uid : numerati(60, 70)) queue_sibling_copy(engine(), dispositivo, {uid, testo(uid)});
  std::vector<CopiaPerUnFratello> avanzi;
  for (const auto& uid : numerati(0, 60)) avanzi.emplace_back(uid, testo(uid));
  park_copies_for_own_device(engine(), dispositivo, std::move(avanzi));

  auto coda = stato_di(engine().invio).sibling_copy_queue.lock();
  std::vector<std::string> restano;
  for (const auto& [uid, body] : (*coda)[dispositivo]) restano.push_back(uid);
  EXPECT_EQ(restano, numerati(6, 70));
  EXPECT_EQ(avvisi_dati(), (std::vector<std::pair<std::string, std::string>>{
                               {"copie per un altro dispositivo in attesa della catena perse oltre il tetto", "6"}}));
}

TEST_F(CopieInAttesa, ADeviceWithoutAnySessionLosesItsCopiesAtTheDrain) {
  const Uuid sconosciuto = Uuid::random(rng);
  queue_sibling_copy(engine(), sconosciuto, {"c0", testo("c0")});
  queue_sibling_copy(engine(), sconosciuto, {"c1", testo("c1")});
  corri(drain_sibling_copies(engine(), sconosciuto));
  // The whole map has to be empty: the device's entry goes together with its copies, and no row
  // reaches the outbox.
  EXPECT_TRUE(stato_di(engine().invio).sibling_copy_queue.lock()->empty());
  EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 0);
}

TEST_F(CopieInAttesa, TheWakeUpFollowsTheWrappedBody) {
  auto& f = fratello();
  const B reazione{B::Reaction{"u", "👍"}};
  const struct {
    const char* nome;
    B body;
    bool sveglia;
  } casi[] = {
      {"a sync of a reaction", B{B::Sync{"p", "", "u", protocol::Boxed<B>(reazione), std::nullopt, std::nullopt}}, false},
      {"a sync of a text", B{B::Sync{"p", "", "u", protocol::Boxed<B>(testo("t")), std::nullopt, std::nullopt}}, true},
      {"a conversation state", B{B::StatoConversazione{}}, false},
  };
  for (const auto& c : casi) {
    // The copy is put in the queue directly and then drained, so the flag is read from the frame
    // the drain builds rather than from an immediate send.
    queue_sibling_copy(engine(), f.party.device, {c.nome, c.body});
    corri(drain_sibling_copies(engine(), f.party.device));
    const auto frames = in_uscita_per(f);
    ASSERT_FALSE(frames.empty()) << c.nome;
    // Frames of the earlier cases are still in the outbox, so the last one belongs to this case.
    EXPECT_EQ(frames.back().sveglia, c.sveglia) << c.nome;
  }
}

}  // namespace
}  // namespace qv::client::test

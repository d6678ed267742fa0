// Three devices' meshes wired together through a small network that carries notices and
// signals, answers the host's requests and plays each call window: who offers to whom follows
// from the notices, every pair connects, and the call ends for the last one left.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "maglia/banco_maglia.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// One simulated device: the member name used in notices, the device id put on its signals, the
// mesh state kept between steps and the log lines it produced.
struct Dispositivo {
  std::string nome;
  std::string id;
  StatoDellaMaglia stato;
  std::vector<std::string> diario;
};

// One queue holds events paired with the index of the device they are for. Effects are turned into
// new events, and effects not handled here, wake-ups among them, are dropped; the clock stands
// still, so the call must connect without any wait expiring.
class Rete {
 public:
  Rete() {
    d_ = {{kIo, "A1", {}, {}}, {kBruno, "B1", {}, {}}, {kCarla, "C1", {}, {}}};
    // The clock is in milliseconds and the servers' time in seconds: 1,700,000,000,000 / 1000 +
    // 3600 = 1,700,003,600, an hour ahead.
    for (auto& d : d_) d.stato.server = ServerIceNoti{2, ora_ / 1000 + 3600};
  }

  // Returns when the network is at rest. Connecting ICE can queue more events, so the outer loop
  // drains again until connetti() adds nothing.
  void fai(std::size_t chi, EventoDellaMaglia evento) {
    coda_.emplace_back(chi, std::move(evento));
    while (!coda_.empty()) {
      while (!coda_.empty()) {
        // The event is moved out before pop_front destroys its place in the queue.
        auto [i, e] = std::move(coda_.front());
        coda_.pop_front();
        passo(i, std::move(e));
      }
      connetti();
    }
  }

  const Dispositivo& operator[](std::size_t i) const { return d_[i]; }

  // The pairs of a device: the member and whether this device offers to it.
  std::map<std::string, bool> chi_offre(std::size_t i) const {
    // Keyed by name, so the comparison does not depend on the order in which pairs were made.
    std::map<std::string, bool> m;
    for (const auto& c : d_[i].stato.coppie) m[c.nome] = c.offre;
    return m;
  }

 private:
  std::size_t indice(const std::string& nome) const {
    for (std::size_t i = 0; i < d_.size(); ++i)
      if (d_[i].nome == nome) return i;
    // An unknown name fails the test but still returns a valid index, so the run can finish.
    ADD_FAILURE() << nome;
    return 0;
  }

  void passo(std::size_t i, EventoDellaMaglia evento) {
    auto& d = d_[i];
    auto esito = passo_della_maglia(std::move(d.stato), std::move(evento), ora_);
    // The new state is stored before the effects are carried, because porta() reads the device.
    // Carrying an effect queues events and does not start another step, so steps do not nest.
    d.stato = std::move(esito.stato);
    for (const auto& e : esito.effetti) porta(i, e);
  }

  // What each device's host does with an effect.
  void porta(std::size_t i, const EffettoDellaMaglia& effetto) {
    namespace m = effetto_maglia;
    const auto& d = d_[i];
    if (const auto* a = std::get_if<m::AvvisoAlGruppo>(&effetto)) {
      // Each other device gets its own copy, addressed to it alone; the sender does not hear its
      // own notice.
      for (std::size_t j = 0; j < d_.size(); ++j)
        if (j != i)
          coda_.emplace_back(j, evento_maglia::AvvisoDelGruppo{a->group_id, a->call_id, d.nome, {d_[j].nome}, a->video,
                                                               true, false, a->vede_schermi, false, a->tipo});
    } else if (const auto* s = std::get_if<m::SegnaleAlMembro>(&effetto)) {
      // The signal is delivered by member name and carries the sender's device id and name.
      coda_.emplace_back(indice(s->membro),
                         evento_maglia::SegnaleDelMembro{d.id, s->call_id, s->payload, d.nome, s->group_id, true, s->tipo});
    } else if (const auto* autorizza = std::get_if<m::ChiediAutorizzazione>(&effetto)) {
      coda_.emplace_back(i, evento_maglia::RispostaAutorizzazione{autorizza->richiesta, rosa_di_prova()});
    } else if (const auto* server = std::get_if<m::ChiediServerIce>(&effetto)) {
      coda_.emplace_back(i, evento_maglia::RispostaServerIce{ServerIceNoti{2, ora_ / 1000 + 3600}, server->richiesta});
    } else if (const auto* t = std::get_if<m::Diario>(&effetto)) {
      // d is const here, so the log is written through d_[i].
      d_[i].diario.push_back(t->testo);
    } else if (const auto* media = std::get_if<m::Media>(&effetto)) {
      finestra(i, media->effetto);
    }
  }

  // The call window: every offer and answer is made and applied at once.
  void finestra(std::size_t i, const EffettoDellaChiamata& e) {
    const auto& d = d_[i];
    if (const auto* offri = std::get_if<effetto::Offri>(&e)) {
      // The device id and connection number make each offer distinct: A1 on connection 3 gives
      // A13.
      coda_.emplace_back(
          i, evento_maglia::OffertaPronta{offerta_con_o(d.id + std::to_string(offri->conn)), offri->conn, offri->op});
    } else if (const auto* offerta = std::get_if<effetto::ApplicaOfferta>(&e)) {
      coda_.emplace_back(i, evento_maglia::OffertaApplicata{offerta->conn, offerta->op, true});
    } else if (const auto* rispondi = std::get_if<effetto::RispondiAllOfferta>(&e)) {
      coda_.emplace_back(i, evento_maglia::RispostaPronta{offerta_con_o(d.id + "r"), rispondi->conn, rispondi->op});
    } else if (const auto* risposta = std::get_if<effetto::ApplicaRisposta>(&e)) {
      coda_.emplace_back(i, evento_maglia::RispostaApplicata{risposta->conn, true});
    }
  }

  // Once the network is quiet, ICE connects on every connection whose remote side is known.
  void connetti() {
    for (std::size_t i = 0; i < d_.size(); ++i)
      for (const auto& c : d_[i].stato.coppie)
        if (c.conn && c.descrizione_remota && !c.ice_connessa_ora)
          coda_.emplace_back(i, evento_maglia::StatoIce{*c.conn, StatoIceDellaFinestra::Connessa});
  }

  std::vector<Dispositivo> d_;
  std::deque<std::pair<std::size_t, EventoDellaMaglia>> coda_;
  std::uint64_t ora_ = 1'700'000'000'000;
};

// These follow the order of the devices in the constructor.
constexpr std::size_t kA = 0, kB = 1, kC = 2;

TEST(TreDispositivi, TheNoticesDecideWhoOffersAndTheLastOneLeftEnds) {
  Rete rete;
  rete.fai(kA, evento_maglia::Apri{kGruppo, kChiamata, false});
  EXPECT_EQ(rete[kB].stato.fase, FaseDellaMaglia::Squilla);
  EXPECT_EQ(rete[kC].stato.fase, FaseDellaMaglia::Squilla);

  rete.fai(kB, evento_maglia::Rispondi{false});
  // While still ringing, Carla's device already records who is in the call, and this is how it
  // knows that Bruno came before her.
  EXPECT_EQ(rete[kC].stato.presenti_mentre_squilla, (std::vector<std::string>{kIo, kBruno}));
  rete.fai(kC, evento_maglia::Rispondi{false});

  // The opener offers to both; Bruno, in the call before Carla, offers to her.
  EXPECT_EQ(rete.chi_offre(kA), (std::map<std::string, bool>{{kBruno, true}, {kCarla, true}}));
  EXPECT_EQ(rete.chi_offre(kB), (std::map<std::string, bool>{{kIo, false}, {kCarla, true}}));
  EXPECT_EQ(rete.chi_offre(kC), (std::map<std::string, bool>{{kIo, false}, {kBruno, false}}));
  for (auto i : {kA, kB, kC}) {
    SCOPED_TRACE(rete[i].nome);
    const auto v = vista_della_maglia(rete[i].stato);
    EXPECT_EQ(v.avanzamento, Avanzamento::Connessa);
    // ASSERT stops the test here if a person is missing, since the next line reads both entries.
    ASSERT_EQ(v.persone.size(), 2u);
    EXPECT_TRUE(v.persone[0].ice_connessa && v.persone[1].ice_connessa);
  }

  // Carla's leaving ends her own call, while the other two go on with one member each.
  rete.fai(kC, evento_maglia::Riattacca{});
  EXPECT_THAT(rete[kC].diario, Contains("gruppo fine=da-qui motivo=uscita da=qui"));
  EXPECT_EQ(rete[kA].stato.membri.size(), 1u);
  EXPECT_EQ(rete[kB].stato.membri.size(), 1u);

  // Bruno does nothing himself: once the opener leaves he is alone, and his call ends because
  // everyone has gone.
  rete.fai(kA, evento_maglia::Riattacca{});
  EXPECT_THAT(rete[kB].diario, Contains("gruppo fine=da-laggiu motivo=usciti_tutti da=laggiu"));
  for (auto i : {kA, kB, kC}) EXPECT_EQ(rete[i].stato.fase, FaseDellaMaglia::Libera) << rete[i].nome;
}

}  // namespace
}  // namespace qv::chiamata::prova

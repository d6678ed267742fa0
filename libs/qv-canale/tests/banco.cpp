#include "banco.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qv::canale::test {

namespace {
Capo make_end(std::uint16_t port) {
  auto c = Connessione::create(Istante(1000));
  EXPECT_TRUE(c) << c.error();
  return Capo{std::move(*c), *Indirizzo::from_ip_text("127.0.0.1", port), {}, {}, {}, false};
}
}  // namespace

bool Capo::state_was(StatoConnessione stato) const {
  return std::any_of(eventi.begin(), eventi.end(), [stato](const Evento& e) {
    auto* s = std::get_if<evento::Stato>(&e);
    return s && s->stato == stato;
  });
}

Banco::Banco(std::string label) : a(make_end(40001)), b(make_end(40002)) {
  auto id = a.connessione.create_data_channel(label);
  EXPECT_TRUE(id);
  canale_a = *id;
  follow_wall_clock(this);
}

Banco::~Banco() { follow_wall_clock(nullptr); }

void Banco::negotiate(std::function<void(std::string&)> ritocca_offerta,
                      std::function<void(std::string&)> ritocca_risposta) {
  ASSERT_TRUE(a.connessione.add_local_candidate(Candidato::make(TipoCandidato::host, a.indirizzo)));
  auto offer = a.connessione.create_offer();
  ASSERT_TRUE(offer) << offer.error();
  if (ritocca_offerta) ritocca_offerta(*offer);
  ASSERT_TRUE(b.connessione.add_local_candidate(Candidato::make(TipoCandidato::host, b.indirizzo)));
  ASSERT_TRUE(b.connessione.set_remote_description(TipoDescrizione::offerta, *offer, now));
  auto answer = b.connessione.create_answer();
  ASSERT_TRUE(answer) << answer.error();
  if (ritocca_risposta) ritocca_risposta(*answer);
  auto applied = a.connessione.set_remote_description(TipoDescrizione::risposta, *answer, now);
  ASSERT_TRUE(applied) << applied.error();
}

void Banco::collect(Capo& c) {
  for (auto& e : c.connessione.take_events()) {
    if (auto* open = std::get_if<evento::CanaleAperto>(&e); open && !c.canale_aperto)
      c.canale_aperto = open->canale;
    if (std::holds_alternative<evento::CanaleChiuso>(e)) c.chiuso = true;
    c.eventi.push_back(e);
  }
  for (auto& m : c.connessione.take_messages()) c.messaggi.push_back(std::move(m));
  for (auto& d : c.connessione.take_datagrams()) rete.push_back({c.indirizzo, std::move(d)});
}

void Banco::step() {
  now += Istante(5);
  for (Capo* c : {&a, &b}) {
    if (auto t = c->connessione.next_timeout(); t && *t <= now) c->connessione.handle_timeout(now);
    collect(*c);
  }
  std::deque<InVolo> in_flight = std::exchange(rete, {});
  if (rimescola)
    for (std::size_t i = 0; i + 1 < in_flight.size(); i += 2) std::swap(in_flight[i], in_flight[i + 1]);
  for (auto& d : in_flight) {
    if (passa && !passa(d)) continue;
    Capo* to = d.datagramma.destinazione == a.indirizzo   ? &a
               : d.datagramma.destinazione == b.indirizzo ? &b
                                                          : nullptr;
    if (!to) continue;
    to->connessione.receive(d.datagramma.dati, d.da, now);
    consegnati.push_back(d);
    collect(*to);
  }
}

bool Banco::run_until(const std::function<bool()>& done, int steps) {
  for (int i = 0; i < steps; ++i) {
    if (done()) return true;
    step();
  }
  return done();
}

}  // namespace qv::canale::test

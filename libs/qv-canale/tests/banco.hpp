#pragma once
// Two connections of ours wired back to back in memory on a virtual clock, with a network
// that can lose, reorder or divert datagrams.

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "qv/canale/connessione.hpp"

namespace qv::canale::test {

struct Capo {
  Connessione connessione;
  Indirizzo indirizzo;
  std::vector<Evento> eventi;
  std::vector<Messaggio> messaggi;
  std::optional<CanaleId> canale_aperto;
  bool chiuso = false;

  bool state_was(StatoConnessione stato) const;
};

struct InVolo {
  Indirizzo da;
  Datagramma datagramma;
};

class Banco {
 public:
  // The process's wall clock follows `now` while the bench stands (orologio_di_parete.cpp).
  explicit Banco(std::string label = "morvane-file/1");
  ~Banco();
  Banco(const Banco&) = delete;
  Banco& operator=(const Banco&) = delete;

  // Offer from `a`, answer from `b`; `ritocca_risposta` and `ritocca_offerta` may change the
  // texts on their way.
  void negotiate(std::function<void(std::string&)> ritocca_offerta = {},
                 std::function<void(std::string&)> ritocca_risposta = {});
  // One step of 5 ms: timers due, datagrams out, the network, datagrams in.
  void step();
  // Steps until `done` holds, at most `steps` times; whether it held.
  bool run_until(const std::function<bool()>& done, int steps = 4000);
  bool open() { return run_until([this] { return a.canale_aperto && b.canale_aperto; }); }

  Capo& other(Capo& c) { return &c == &a ? b : a; }

  Istante now{1000};
  Capo a;
  Capo b;
  CanaleId canale_a = 0;
  // Decides each datagram's fate: false drops it.
  std::function<bool(const InVolo&)> passa;
  // Swaps each two datagrams that travel in one step.
  bool rimescola = false;
  std::deque<InVolo> rete;
  std::vector<InVolo> consegnati;

 private:
  void collect(Capo& c);
};

// Makes gettimeofday follow `banco`'s clock, or the real one again with nullptr.
void follow_wall_clock(const Banco* banco);

}  // namespace qv::canale::test

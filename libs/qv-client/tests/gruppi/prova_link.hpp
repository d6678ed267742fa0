#pragma once
// Ada's device on the test service with the link tests' helpers: a group's stored record read
// and written as it stands, and a group of bruno's that she was let into and does not administer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "prova_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::gruppi::test {

template <class E>
std::vector<E> eventi_di(Engine& engine) {
  std::vector<E> out;
  for (const auto& e : drain_events(engine)) {
    if (const auto* x = std::get_if<E>(&e)) out.push_back(*x);
  }
  return out;
}

struct ConLink : ProcessiSulloStessoMagazzino {
  ConLink();

  Engine& engine() { return test_engine(*p); }
  std::uint64_t adesso() const { return orologio->ms; }
  protocol::GroupInfo scheda(const std::string& group_id);
  template <class F>
  void cambia(const std::string& group_id, F&& f) {
    auto record = scheda(group_id);
    f(record);
    salva(record);
  }
  void salva(const protocol::GroupInfo& record);
  std::string gruppo_di_bruno();

  std::unique_ptr<Client> p = processo();
  servizio::prova::AccountDiProva bruno{"bruno"};
  std::unique_ptr<mls::Participant> di_bruno;
};

}  // namespace qv::client::gruppi::test

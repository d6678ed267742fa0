#pragma once
// A shell that queues command tasks until the test runs them, and records every reply.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "comandi/dispatcher.hpp"
#include "comandi/invocazione.hpp"

namespace qv::desktop::test {

struct RispostaRicevuta {
  std::uint32_t callback;
  std::uint32_t errore;
  Risposta risposta;
};

inline std::string mostra(const Risposta& r) { return r ? "ok " + *r : "rifiuto " + r.error(); }

class GuscioDiProva final : public Applicazione {
 public:
  void avvia(std::move_only_function<void()> compito) override { compiti_.push_back(std::move(compito)); }
  // Runs the queued tasks, the last started first when asked.
  void corri(bool al_contrario = false) {
    while (!compiti_.empty()) {
      auto compito = al_contrario ? std::move(compiti_.back()) : std::move(compiti_.front());
      al_contrario ? compiti_.pop_back() : compiti_.pop_front();
      compito();
    }
  }
  std::size_t in_attesa() const { return compiti_.size(); }

  Invocazione invocazione(std::string comando, Corpo corpo, std::string finestra = "principale",
                          std::uint32_t callback = 1) {
    Invocazione i;
    i.comando = std::move(comando);
    i.argomenti = std::move(corpo);
    i.finestra = std::move(finestra);
    i.callback = callback;
    i.errore = callback + 1000;
    i.canale = std::make_unique<Canale>(risposte_);
    i.permesso.finestra = "principale";
    i.applicazione = this;
    return i;
  }

  // Dispatches one call and runs it: its one reply, shown.
  std::string chiama(std::string comando, std::string_view corpo_json) {
    risposte_->clear();
    if (!dispatch_command(invocazione(comando, corpo_from_json_text(std::string(corpo_json))))) {
      return mostra(std::unexpected(command_not_found_text(comando)));
    }
    corri();
    if (risposte_->size() != 1) return "(risposte: " + std::to_string(risposte_->size()) + ")";
    return mostra(risposte_->front().risposta);
  }

  const std::vector<RispostaRicevuta>& risposte() const { return *risposte_; }

 private:
  class Canale final : public CanaleDiRisposta {
   public:
    explicit Canale(std::shared_ptr<std::vector<RispostaRicevuta>> dove) : dove_(std::move(dove)) {}
    void rispondi(std::uint32_t callback, std::uint32_t errore, Risposta risposta) override {
      dove_->push_back({callback, errore, std::move(risposta)});
    }

   private:
    std::shared_ptr<std::vector<RispostaRicevuta>> dove_;
  };

  std::deque<std::move_only_function<void()>> compiti_;
  std::shared_ptr<std::vector<RispostaRicevuta>> risposte_ = std::make_shared<std::vector<RispostaRicevuta>>();
};

}  // namespace qv::desktop::test

#pragma once
// The completions that threads of another context still owe this one. Work run elsewhere holds
// the caller's executor until it has handed its result back; a context destroyed before then
// would be read by that thread after it is freed, so its owner waits for them first.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include <boost/asio/execution_context.hpp>

namespace qv::esecuzione {

class RitorniAttesi : public boost::asio::execution_context::service {
 public:
  static boost::asio::execution_context::id id;

  explicit RitorniAttesi(boost::asio::execution_context& ctx);

  // Held by the other side beside what it keeps of this context, and let go after it.
  class Prenotazione {
   public:
    Prenotazione() = default;
    Prenotazione(Prenotazione&&) noexcept = default;
    Prenotazione& operator=(Prenotazione&&) noexcept;
    ~Prenotazione();

   private:
    friend class RitorniAttesi;
    struct Stato;
    explicit Prenotazione(std::shared_ptr<Stato> stato) : stato_(std::move(stato)) {}
    void lascia() noexcept;
    std::shared_ptr<Stato> stato_;
  };

  Prenotazione prenota();
  // Returns once nothing is owed: the context's threads are stopped by then, so what comes back
  // meanwhile waits in its queue and is dropped with it.
  void attendi_nessuno();

 private:
  void shutdown() override {}
  std::shared_ptr<Prenotazione::Stato> stato_;
};

}  // namespace qv::esecuzione

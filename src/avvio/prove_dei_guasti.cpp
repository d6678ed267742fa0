/*
 * Makes the program fail on request, following lines written to a named pipe. One thread reads the
 * pipe, turns each line into a trigger and carries it out: a broken invariant on the window's
 * thread, an exception in a new worker, or a jump of the clock. A line that is no trigger is
 * reported on stderr and the reading goes on.
 */
#include "avvio/prove_dei_guasti.hpp"

#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "qv/crypto/invariant.hpp"

namespace qv::desktop {
namespace {

// One place for the broken invariant: the same fault each time, so its reports merge.
[[noreturn]] void break_invariant_on_purpose(const std::string& testo) { broken_invariant(testo); }

void throw_from_a_worker(std::string testo) {
  std::thread([testo = std::move(testo)] {
    pthread_setname_np(pthread_self(), "morvane-guasto-di-prova");
    // Nothing catches this inside the thread, so it leaves the thread's function and ends in
    // std::terminate.
    throw std::runtime_error(testo);
  }).detach();
}

void run(const ProvaDiGuasto& prova, guscio::Guscio& finestre, OrologioSpostabile& orologio) {
  if (const auto* i = std::get_if<InvarianteDaRompere>(&prova)) {
    // The text is copied into the task, because the trigger may be gone by the time the window's
    // thread runs it.
    finestre.sul_filo_della_finestra([testo = i->testo] { break_invariant_on_purpose(testo); });
  } else if (const auto* e = std::get_if<EccezioneDaLanciare>(&prova)) {
    throw_from_a_worker(e->testo);
  } else {
    orologio.sposta(std::chrono::seconds(std::get<OrologioAvanti>(prova).secondi));
  }
}

void read_pipe(const std::filesystem::path& tubo, guscio::Guscio& finestre, OrologioSpostabile& orologio) {
  pthread_setname_np(pthread_self(), "morvane-prove-guasti");
  // Each writer's lines, until it closes its end; then the next writer.
  for (;;) {
    // Opening a named pipe for reading waits until a writer opens it, so the endless loop does not
    // spin between writers. If the opening fails, the thread ends and later triggers go unread.
    std::ifstream in(tubo);
    if (!in) {
      std::fprintf(stderr, "morvane: il tubo delle prove dei guasti non si apre: %s\n", tubo.c_str());
      return;
    }
    for (std::string riga; std::getline(in, riga);) {
      if (auto prova = read_fault_trigger(riga)) {
        run(*prova, finestre, orologio);
      } else {
        std::fprintf(stderr, "morvane: prova dei guasti sconosciuta: %s\n", riga.c_str());
      }
    }
  }
}

}  // namespace

std::optional<ProvaDiGuasto> read_fault_trigger(std::string_view riga) {
  const auto spazio = riga.find(' ');
  // A trigger needs a verb, a space and something after it. Only the first space separates:
  // "eccezione due parole" carries the text "due parole".
  if (spazio == std::string_view::npos || spazio + 1 == riga.size()) return std::nullopt;
  const auto verbo = riga.substr(0, spazio);
  const auto resto = riga.substr(spazio + 1);
  if (verbo == "invariante") return InvarianteDaRompere{std::string(resto)};
  if (verbo == "eccezione") return EccezioneDaLanciare{std::string(resto)};
  if (verbo != "orologio-avanti") return std::nullopt;
  std::uint64_t secondi = 0;
  // Parsing must use up the whole rest, so "60" passes and "60s" or "-5" does not. The cap of
  // 9,000,000,000 s is 9.0e18 ns, just under the signed 64-bit limit of about 9.22e18.
  const auto [fine, errore] = std::from_chars(resto.data(), resto.data() + resto.size(), secondi);
  // Whole seconds that the clock's nanoseconds hold.
  if (errore != std::errc() || fine != resto.data() + resto.size() || secondi > 9'000'000'000) return std::nullopt;
  return OrologioAvanti{secondi};
}

void start_fault_triggers(std::filesystem::path tubo, guscio::Guscio& finestre,
                          std::shared_ptr<OrologioSpostabile> orologio) {
  // The detached thread shares ownership of the clock but only borrows the shell, which must
  // outlive it.
  std::thread([tubo = std::move(tubo), &finestre, orologio = std::move(orologio)] {
    read_pipe(tubo, finestre, *orologio);
  }).detach();
}

}  // namespace qv::desktop

#pragma once
// A child program of the tests: its stdin as a pipe of lines, its stdout read into lines by a
// thread of its own so that a test waits on what it prints, its stderr into a file. However it
// ends, it must exit with 0, or die of a signal the test sent it, with no sanitizer report in
// what it wrote to that file: otherwise the test fails, with the report.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::e2e {

class Processo {
 public:
  Processo(std::vector<std::string> argomenti, const std::filesystem::path& errori);
  // A program still running gets end of input, then SIGKILL when it has not ended in time; how
  // it ended is then checked.
  ~Processo();
  Processo(const Processo&) = delete;
  Processo& operator=(const Processo&) = delete;

  void scrivi(const std::string& riga);
  // The index of the first line from `da` on that the test accepts, waiting for it up to
  // `entro`; none once the program has ended, or the time is up, without one.
  std::optional<std::size_t> aspetta(std::size_t da, const std::function<bool(const std::string&)>& cerca,
                                     std::chrono::seconds entro);
  // Waits up to `entro` until the lines from `da` on hold `quante` accepted ones; how many it saw.
  std::size_t aspetta_conto(std::size_t da, const std::function<bool(const std::string&)>& cerca,
                            std::size_t quante, std::chrono::seconds entro);
  std::string riga(std::size_t i) const;
  std::size_t righe() const;
  std::vector<std::string> tutte() const;

  // A signal the program may die of.
  void segnala(int segnale);
  // SIGSTOP, returning once the program has stopped; SIGCONT, returning once it runs again.
  void sospendi();
  void riprendi();
  // Waits for the end and returns the wait status.
  int attendi_fine();
  // Closes the input and waits for the end; the wait status.
  int chiudi();

 private:
  void leggi();
  // Fails the test when the program ended otherwise than with 0 or of the signal sent, or wrote a
  // sanitizer report.
  void check_the_end() const;
  // Waits for the change of state `opzioni` asks waitpid for, keeping the status of an end.
  void attendi_cambio(int opzioni);

  std::filesystem::path errori_;
  // Where this run's error output begins in the file, which runs before it may have written to.
  std::uintmax_t errori_da_ = 0;
  int segnale_mandato_ = 0;
  pid_t pid_ = -1;
  int ingresso_ = -1;
  int uscita_ = -1;
  std::optional<int> stato_finale_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> righe_;
  bool finita_ = false;
  std::thread lettore_;
};

}  // namespace qv::e2e

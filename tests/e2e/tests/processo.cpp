/*
 * Spawns a child program with one pipe to its input and one from its output, and keeps a reader
 * thread that appends each complete output line to righe_ under m_ and wakes cv_. The waits scan
 * that list from an index the caller gives and stop at a match, at the end of output or at the
 * time limit. The wait status can be collected from the system just once, so whichever call sees
 * the end stores it in stato_finale_ for the others. The destructor ends the child, joins the
 * reader and then judges that status and the error file.
 */
#include "processo.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace qv::e2e {

namespace {

// The line that begins a report of AddressSanitizer, LeakSanitizer or UBSan.
bool starts_a_report(std::string_view riga) {
  const bool di_un_sanitizer = riga.find("Sanitizer") != std::string_view::npos;
  // UBSan's own lines do not name a sanitizer, so ": runtime error: " is enough alone; the "=="
  // and SUMMARY forms also need the name.
  return (riga.starts_with("==") && riga.find("==ERROR: ") != std::string_view::npos && di_un_sanitizer) ||
         riga.find(": runtime error: ") != std::string_view::npos || (riga.starts_with("SUMMARY: ") && di_un_sanitizer);
}

std::string how_it_ended(int stato) {
  if (WIFSIGNALED(stato)) return "killed by signal " + std::to_string(WTERMSIG(stato));
  return "exited with " + std::to_string(WEXITSTATUS(stato));
}

}  // namespace

Processo::Processo(std::vector<std::string> argomenti, const std::filesystem::path& errori) : errori_(errori) {
  std::error_code e;
  // Measured before the spawn: the child appends to this file, and a later size could skip what it
  // had already written.
  errori_da_ = std::filesystem::exists(errori, e) ? std::filesystem::file_size(errori, e) : 0;
  // A child that died is seen at its pipe's end, not by a signal that ends the test.
  signal(SIGPIPE, SIG_IGN);
  int dentro[2];
  int fuori[2];
  // Close-on-exec keeps these descriptors out of other children, where a copy of the input's write
  // end would hide the end of input. The adddup2 copies at 0 and 1 do not carry the flag.
  if (pipe2(dentro, O_CLOEXEC) != 0 || pipe2(fuori, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  posix_spawn_file_actions_adddup2(&azioni, dentro[0], 0);
  posix_spawn_file_actions_adddup2(&azioni, fuori[1], 1);
  posix_spawn_file_actions_addopen(&azioni, 2, errori.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<char*> argv;
  for (auto& a : argomenti) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int esito = posix_spawn(&pid_, argv[0], &azioni, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&azioni);
  // The child's ends are closed here, since a write end kept open in this process would keep the
  // reader from ever seeing the end of output.
  close(dentro[0]);
  close(fuori[1]);
  ingresso_ = dentro[1];
  uscita_ = fuori[0];
  if (esito != 0) {
    close(ingresso_);
    close(uscita_);
    throw std::runtime_error("non parte: " + argomenti.front());
  }
  // Started last, after the throw above: unwinding past a joinable thread would terminate the test
  // program.
  lettore_ = std::thread([this] { leggi(); });
}

Processo::~Processo() {
  if (!stato_finale_) {
    if (ingresso_ >= 0) close(ingresso_);
    ingresso_ = -1;
    std::unique_lock l(m_);
    // This kill does not go through segnala, so a child that had to be killed here fails
    // check_the_end, unless the test's own last signal was SIGKILL.
    if (!cv_.wait_for(l, std::chrono::seconds(30), [&] { return finita_; })) kill(pid_, SIGKILL);
    l.unlock();
    attendi_fine();
  }
  if (ingresso_ >= 0) close(ingresso_);
  // The reader still uses uscita_, so it is joined before the descriptor is closed.
  lettore_.join();
  close(uscita_);
  check_the_end();
}

void Processo::check_the_end() const {
  const int stato = *stato_finale_;
  // With no signal sent segnale_mandato_ is 0, which matches no real signal; otherwise just the
  // last one sent is accepted.
  const bool pulita = (WIFEXITED(stato) && WEXITSTATUS(stato) == 0) ||
                      (WIFSIGNALED(stato) && WTERMSIG(stato) == segnale_mandato_);
  std::ifstream in(errori_, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(errori_da_));
  std::string resoconto;
  std::size_t righe = 0;
  for (std::string riga; std::getline(in, riga) && righe < 60;) {
    if (resoconto.empty() && !starts_a_report(riga)) continue;
    resoconto += riga + "\n";
    ++righe;
  }
  if (pulita && resoconto.empty()) return;
  ADD_FAILURE() << errori_.parent_path().filename().string() << ": the program " << how_it_ended(stato)
                << (resoconto.empty() ? "" : "; its error output holds:\n" + resoconto);
}

void Processo::leggi() {
  std::array<char, 65536> pezzo{};
  std::string parziale;
  while (true) {
    const ssize_t n = read(uscita_, pezzo.data(), pezzo.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    parziale.append(pezzo.data(), static_cast<std::size_t>(n));
    std::vector<std::string> nuove;
    for (auto a_capo = parziale.find('\n'); a_capo != std::string::npos; a_capo = parziale.find('\n')) {
      // After "ab\ncd" the line "ab" is taken and "cd" waits for the next read; a tail with no
      // newline at the end of output is dropped.
      nuove.push_back(parziale.substr(0, a_capo));
      parziale.erase(0, a_capo + 1);
    }
    if (nuove.empty()) continue;
    std::lock_guard l(m_);
    for (auto& r : nuove) righe_.push_back(std::move(r));
    cv_.notify_all();
  }
  std::lock_guard l(m_);
  finita_ = true;
  cv_.notify_all();
}

void Processo::scrivi(const std::string& riga) {
  const std::string testo = riga + "\n";
  std::size_t scritti = 0;
  while (scritti < testo.size()) {
    const ssize_t n = write(ingresso_, testo.data() + scritti, testo.size() - scritti);
    if (n < 0 && errno == EINTR) continue;
    // A dead child makes the write fail without an error here; the test notices it at its next
    // wait.
    if (n <= 0) return;
    scritti += static_cast<std::size_t>(n);
  }
}

std::optional<std::size_t> Processo::aspetta(std::size_t da, const std::function<bool(const std::string&)>& cerca,
                                             std::chrono::seconds entro) {
  std::unique_lock l(m_);
  std::size_t visto = da;
  std::optional<std::size_t> trovata;
  // The predicate runs with m_ held, so cerca must not call this object's locking methods. As
  // visto outlives each wakeup, no line is tested twice, and lines are scanned before finita_ is
  // looked at.
  cv_.wait_for(l, entro, [&] {
    for (; visto < righe_.size(); ++visto) {
      if (cerca(righe_[visto])) {
        trovata = visto;
        return true;
      }
    }
    return finita_;
  });
  return trovata;
}

std::size_t Processo::aspetta_conto(std::size_t da, const std::function<bool(const std::string&)>& cerca,
                                    std::size_t quante, std::chrono::seconds entro) {
  std::unique_lock l(m_);
  std::size_t visto = da;
  std::size_t contate = 0;
  cv_.wait_for(l, entro, [&] {
    // Counts all lines present at a wakeup, so the result can exceed quante.
    for (; visto < righe_.size(); ++visto) contate += cerca(righe_[visto]) ? 1 : 0;
    return contate >= quante || finita_;
  });
  return contate;
}

std::string Processo::riga(std::size_t i) const {
  std::lock_guard l(m_);
  return i < righe_.size() ? righe_[i] : std::string();
}

std::size_t Processo::righe() const {
  std::lock_guard l(m_);
  return righe_.size();
}

std::vector<std::string> Processo::tutte() const {
  std::lock_guard l(m_);
  return righe_;
}

void Processo::segnala(int segnale) {
  segnale_mandato_ = segnale;
  kill(pid_, segnale);
}

void Processo::sospendi() {
  kill(pid_, SIGSTOP);
  attendi_cambio(WUNTRACED);
}

void Processo::riprendi() {
  kill(pid_, SIGCONT);
  attendi_cambio(WCONTINUED);
}

void Processo::attendi_cambio(int opzioni) {
  if (stato_finale_) return;
  int stato = 0;
  pid_t visto = -1;
  while ((visto = waitpid(pid_, &stato, opzioni)) < 0 && errno == EINTR) {
  }
  // waitpid also reports an end while waiting for a stop or a continue; that status must be kept,
  // as a second wait could not get it.
  if (visto == pid_ && (WIFEXITED(stato) || WIFSIGNALED(stato))) stato_finale_ = stato;
}

int Processo::attendi_fine() {
  if (stato_finale_) return *stato_finale_;
  int stato = 0;
  while (waitpid(pid_, &stato, 0) < 0 && errno == EINTR) {
  }
  stato_finale_ = stato;
  return stato;
}

int Processo::chiudi() {
  if (ingresso_ >= 0) close(ingresso_);
  // Marks the descriptor closed, so that the destructor does not close a number that may since
  // have been reused.
  ingresso_ = -1;
  return attendi_fine();
}

}  // namespace qv::e2e

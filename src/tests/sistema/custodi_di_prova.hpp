#pragma once
// The platform's key protection as the tests get it: a software TPM (swtpm) of their own on
// 127.0.0.1, and a keyring (gnome-keyring) on a session bus of its own.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "strumenti.hpp"

namespace qv::desktop::test {

inline bool programma_presente(const std::string& nome) {
  const char* path = std::getenv("PATH");
  std::string cartelle = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t inizio = 0;
  while (inizio <= cartelle.size()) {
    auto fine = cartelle.find(':', inizio);
    if (fine == std::string::npos) fine = cartelle.size();
    if (access((cartelle.substr(inizio, fine - inizio) + "/" + nome).c_str(), X_OK) == 0) return true;
    inizio = fine + 1;
  }
  return false;
}

// Two consecutive free TCP ports of 127.0.0.1 (swtpm's control channel is the port after the
// TPM's), held while both are checked; another process may still take them before swtpm binds,
// which the start below survives by trying again.
inline int porte_libere() {
  for (;;) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    int porta = ntohs(a.sin_port);
    int t = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in b = a;
    b.sin_port = htons(static_cast<std::uint16_t>(porta + 1));
    bool seguente_libera = porta < 65535 && bind(t, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
    close(t);
    close(s);
    if (seguente_libera) return porta;
  }
}

// One software TPM: its own state folder (its own seed, so its own keys), its own ports.
class SwTpm {
 public:
  SwTpm() {
    if (!programma_presente("swtpm")) return;
    std::filesystem::create_directories(stato_.path());
    // A start whose ports were taken meanwhile ends at once: it is tried again on others.
    for (int avvio = 0; avvio < 20 && !pronto_; ++avvio) avvia();
  }
  ~SwTpm() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  SwTpm(const SwTpm&) = delete;
  SwTpm& operator=(const SwTpm&) = delete;

  bool pronto() const { return pronto_; }
  std::string tcti() const { return "swtpm:host=127.0.0.1,port=" + std::to_string(porta_); }

 private:
  void avvia() {
    porta_ = porte_libere();
    int controllo = porta_ + 1;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int nulla = open("/dev/null", O_WRONLY);
      dup2(nulla, 1);
      dup2(nulla, 2);
      auto server = "type=tcp,port=" + std::to_string(porta_) + ",bindaddr=127.0.0.1";
      auto ctrl = "type=tcp,port=" + std::to_string(controllo) + ",bindaddr=127.0.0.1";
      auto stato = "dir=" + stato_.path().string();
      execlp("swtpm", "swtpm", "socket", "--tpm2", "--server", server.c_str(), "--ctrl", ctrl.c_str(), "--flags",
             "not-need-init,startup-clear", "--tpmstate", stato.c_str(), nullptr);
      _exit(127);
    }
    // Ready once it takes a connection; swtpm serves one at a time, so this one is closed. A
    // loaded machine may take long to start it: only its exit ends the wait early.
    for (int prova = 0; prova < 3000 && !pronto_; ++prova) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(porta_));
      pronto_ = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      if (!pronto_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!pronto_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  Cartella stato_;
  int porta_ = 0;
  pid_t pid_ = -1;
  bool pronto_ = false;
};

#define QV_SERVE_SWTPM(tpm)                                              \
  do {                                                                   \
    if (!::qv::desktop::test::programma_presente("swtpm")) GTEST_SKIP() << "swtpm is absent"; \
    ASSERT_TRUE((tpm).pronto()) << "swtpm did not start";                \
  } while (0)

// Inside the process that a keyring session runs.
inline bool nel_portachiavi() {
  const char* segno = std::getenv("MORVANE_PROVA_PORTACHIAVI");
  return segno != nullptr && std::string(segno) == "1";
}

// Runs the current test again in a process of its own, on a session bus of its own whose
// keyring is unlocked with a test password before anything asks for it; the folders of that
// keyring are a scratch folder's. The result is that process's.
inline void run_in_keyring_session() {
  if (!programma_presente("dbus-run-session") || !programma_presente("gnome-keyring-daemon")) {
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is absent";
  }
  const auto* prova = testing::UnitTest::GetInstance()->current_test_info();
  std::string filtro = std::string("--gtest_filter=") + prova->test_suite_name() + "." + prova->name();
  // The keyring's daemon leaves with the bus, maybe while its folder is removed: no Cartella.
  std::string modello = (std::filesystem::temp_directory_path() / "morvane-portachiavi-XXXXXX").string();
  const std::filesystem::path casa = mkdtemp(modello.data());
  auto uscita = casa / "uscita.txt";
  auto eseguibile = std::filesystem::read_symlink("/proc/self/exe");
  pid_t pid = fork();
  if (pid == 0) {
    int file = open(uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 1);
    dup2(file, 2);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("MORVANE_PROVA_PORTACHIAVI", "1", 1);
    setenv("HOME", casa.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", casa.c_str(), 1);
    setenv("XDG_DATA_HOME", (casa / "dati").c_str(), 1);
    const char* script =
        "printf %s prova-del-portachiavi | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 3; "
        "exec \"$0\" \"$1\"";
    execlp("dbus-run-session", "dbus-run-session", "--", "/bin/sh", "-c", script, eseguibile.c_str(), filtro.c_str(), nullptr);
    _exit(127);
  }
  int stato = 0;
  waitpid(pid, &stato, 0);
  auto letto = read_text(uscita);
  std::error_code ec;
  std::filesystem::remove_all(casa, ec);
  EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << letto;
  EXPECT_NE(letto.find("[  PASSED  ] 1 test."), std::string::npos) << letto;
}

}  // namespace qv::desktop::test

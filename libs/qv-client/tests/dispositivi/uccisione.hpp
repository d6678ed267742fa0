#pragma once
// The re-entry kill tests' harness: a child process of this test binary runs one test on the
// store and service it is handed, and the parent kills it with SIGKILL at a chosen request.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "con_servizio.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/store/account/rientro.hpp"

extern char** environ;

namespace qv::client::test {

inline constexpr const char* kDatabase = "QV_RIENTRO_DB";
inline constexpr const char* kService = "QV_RIENTRO_SERVIZIO";
inline constexpr const char* kCa = "QV_RIENTRO_CA";

struct PuntoDiUccisione {
  // The end of the request's path: "/pezzo" names every piece of every blob.
  const char* percorso;
  // Killed once the service has handled the request, before its answer leaves.
  bool dopo_la_risposta;
  // Which request on that path, from 1.
  int volta;
};

// What a killed re-entry leaves: nothing written, the pending record, or the re-entry done.
enum class DopoLUccisione { NienteScritto, InSospeso, Finito };

// Checks the reopened store against what the kill should have left, for a device that was
// `old_device` before the re-entry.
inline void expect_left_after_kill(Client& client, const Uuid& old_device, DopoLUccisione atteso) {
  const bool pending = has_meta(client, store::kRientroInSospeso);
  const bool new_device = *this_device_id(client) != old_device;
  switch (atteso) {
    case DopoLUccisione::NienteScritto: EXPECT_TRUE(!pending && !new_device); break;
    case DopoLUccisione::InSospeso: EXPECT_TRUE(pending && !new_device); break;
    case DopoLUccisione::Finito: EXPECT_TRUE(!pending && new_device); break;
  }
}

// The CA text the parent left for the child.
inline std::string child_ca() {
  std::ifstream file(std::getenv(kCa));
  std::stringstream ca;
  ca << file.rdbuf();
  return ca.str();
}

// Runs the test `filtro` in a child on `db` and `service` (plus `extra` environment entries) and
// kills it at `punto`; fails the test when the child was not killed.
inline void kill_child_at(servizio::Servizio& service, const std::filesystem::path& folder,
                          const std::filesystem::path& db, const std::string& filtro, const PuntoDiUccisione& punto,
                          const std::vector<std::string>& extra = {}) {
  std::ofstream(folder / "ca.pem") << service.ca_pem();
  // The service may still be running a copy of the spy after it is taken away below, so the spy
  // owns what it reads.
  struct Uccisione {
    std::atomic<pid_t> child{0};
    std::atomic<int> seen{0};
    // The request the child was killed before, until the service has refused it.
    std::atomic<const servizio::Richiesta*> da_rifiutare{nullptr};
    std::atomic<bool> uccisa{false};
    std::atomic<bool> passata{false};
  };
  auto uccisione = std::make_shared<Uccisione>();
  const auto passa = [uccisione] {
    uccisione->passata = true;
    uccisione->passata.notify_all();
  };
  service.stato().controlli().spia([uccisione, punto, passa, &service](const servizio::Richiesta& r, bool gestita) {
    if (gestita && uccisione->da_rifiutare.load() == &r) return passa();
    if (!r.percorso.ends_with(punto.percorso) || gestita != punto.dopo_la_risposta) return;
    const pid_t child = uccisione->child.load();
    if (child == 0 || ++uccisione->seen != punto.volta) return;
    // Killed before the request: the service never takes it in.
    if (!gestita) {
      service.stato().controlli().imponi({r.percorso, 503, "ucciso", "ucciso", 1});
      uccisione->da_rifiutare = &r;
    }
    uccisione->uccisa = true;
    ::kill(child, SIGKILL);
    // Dead before any answer leaves; the test's thread reaps it.
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    if (gestita) passa();
  });

  std::vector<std::string> env{std::string(kDatabase) + "=" + db.string(),
                               std::string(kService) + "=" + service.indirizzo(),
                               std::string(kCa) + "=" + (folder / "ca.pem").string()};
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=" + filtro;
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()), 0);
  uccisione->child = pid;
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Not before the service is done with the request the child died at: a refusal imposed for it
  // and not yet taken would go to the test's next request of that path.
  if (uccisione->uccisa) uccisione->passata.wait(false);
  service.stato().controlli().spia(nullptr);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed";
}

}  // namespace qv::client::test

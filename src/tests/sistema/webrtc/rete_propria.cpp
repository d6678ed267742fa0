/*
 * Runs the current test a second time in a child process, under unshare with a new user and
 * network namespace. An environment variable set for the child alone tells the two runs apart. The
 * outer run starts the child and gets its exit status; the inner one must bring up the loopback
 * before it uses the network, as a new namespace starts with it down.
 */
#include "sistema/webrtc/rete_propria.hpp"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace qv::desktop::test {
namespace {

// Only its presence counts; the value is not read.
constexpr const char* kInUnaRetePropria = "MORVANE_PROVA_IN_UNA_RETE_PROPRIA";

}  // namespace

int run_in_a_network_of_its_own() {
  const auto* prova = ::testing::UnitTest::GetInstance()->current_test_info();
  std::error_code errore;
  const std::string programma = std::filesystem::read_symlink("/proc/self/exe", errore).string();
  if (errore) return -1;
  // The exact suite and test name, so the child runs this test and no other.
  const std::string filtro = fmt::format("--gtest_filter={}.{}", prova->test_suite_name(), prova->name());
  // All made before the fork: the child of a process with threads may only exec.
  std::vector<std::string> ambiente{fmt::format("{}=1", kInUnaRetePropria)};
  for (char** v = environ; *v != nullptr; ++v) ambiente.emplace_back(*v);
  std::vector<char*> env;
  // The pointers lead into the strings of ambiente, which must not grow or change from here until
  // execve has used them.
  for (std::string& v : ambiente) env.push_back(v.data());
  env.push_back(nullptr);
  std::string argomenti[] = {"unshare", "--user", "--map-root-user", "--net", "--", programma, filtro};
  std::vector<char*> argv;
  for (std::string& a : argomenti) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t figlio = ::fork();
  if (figlio < 0) return -1;
  // If execve fails, _exit ends the child without running the exit handlers copied from the
  // parent, and the caller sees 127.
  if (figlio == 0) {
    ::execve("/usr/bin/unshare", argv.data(), env.data());
    ::_exit(127);
  }
  int stato = 0;
  while (::waitpid(figlio, &stato, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
}

bool in_a_network_of_its_own() { return std::getenv(kInUnaRetePropria) != nullptr; }

bool bring_up_the_loopback_with_multicast() {
  if (!in_a_network_of_its_own()) return false;
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq interfaccia{};
  std::strncpy(interfaccia.ifr_name, "lo", IFNAMSIZ - 1);
  bool fatto = ::ioctl(s, SIOCGIFFLAGS, &interfaccia) == 0;
  // The flags were read first, so those already set are kept.
  interfaccia.ifr_flags = static_cast<short>(interfaccia.ifr_flags | IFF_UP | IFF_MULTICAST);
  fatto = fatto && ::ioctl(s, SIOCSIFFLAGS, &interfaccia) == 0;
  ::close(s);
  return fatto;
}

}  // namespace qv::desktop::test

#pragma once
// A home router's Internet gateway, as a program on the LAN finds and drives one: it answers the
// searches for it that reach the multicast group on the loopback, serves its description over
// HTTP on 127.0.0.1, answers the actions sent to its control, and records every search and
// request that reaches it. The loopback carries the group only in a network of its own
// (rete_propria.hpp).

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::desktop::test {

class RouterDiProva {
 public:
  // Throws std::runtime_error when its sockets cannot be had.
  RouterDiProva();
  ~RouterDiProva();
  RouterDiProva(const RouterDiProva&) = delete;
  RouterDiProva& operator=(const RouterDiProva&) = delete;

  // What reached it before a search of the test's own, sent now to the group as any other is,
  // once that search has arrived: a search anyone sent before it is there, one line each,
  // "M-SEARCH <target>", and so is each HTTP request, "<method> <path>" followed by the SOAP
  // action of a control's. None when the test's search did not arrive.
  std::optional<std::vector<std::string>> richieste_fin_qui();

  // Whether a request it recorded satisfies the condition, within a generous wait.
  bool aspetta(const std::function<bool(const std::string&)>& condizione);

 private:
  void gira();
  void annota(std::string richiesta);

  int ssdp_ = -1;      // joined to the group, on the loopback
  int risposte_ = -1;  // on 127.0.0.1, whence the answers to searches go
  int http_ = -1;      // listening on 127.0.0.1
  int sveglia_ = -1;   // an eventfd: the end
  unsigned porta_http_ = 0;
  unsigned segni_ = 0;  // the test's own searches so far
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> richieste_;  // under m_
  std::thread filo_;
};

}  // namespace qv::desktop::test

#pragma once
// A sound server named for the session, for as long as it lives, that accepts each connection and
// never answers it: whoever asks it waits until it lets its callers go (lascia) or their own bound
// passes. It counts the callers it accepted, and tells whether one it holds has given up.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sistema/senza_server_del_suono.hpp"

namespace qv::desktop::test {

class ServerDelSuonoMuto {
 public:
  ServerDelSuonoMuto() {
    cartella_ = std::filesystem::temp_directory_path() / ("morvane-suono-muto-" + std::to_string(::getpid()));
    std::filesystem::create_directories(cartella_);
    const auto percorso = (cartella_ / "native").string();
    sockaddr_un indirizzo{};
    indirizzo.sun_family = AF_UNIX;
    if (percorso.size() >= sizeof indirizzo.sun_path) throw std::runtime_error("percorso troppo lungo: " + percorso);
    std::memcpy(indirizzo.sun_path, percorso.c_str(), percorso.size() + 1);
    ascolto_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ascolto_ < 0 || ::bind(ascolto_, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0 ||
        ::listen(ascolto_, 16) != 0 || ::pipe2(ferma_, O_CLOEXEC) != 0) {
      throw std::runtime_error("il server del suono muto non ascolta");
    }
    nome_.emplace("unix:" + percorso);
    filo_ = std::thread([this] { gira(); });
  }
  ~ServerDelSuonoMuto() {
    const char uno = 1;
    (void)!::write(ferma_[1], &uno, 1);
    filo_.join();
    for (const int c : tenuti_) ::close(c);
    for (const int d : {ascolto_, ferma_[0], ferma_[1]}) ::close(d);
    std::filesystem::remove_all(cartella_);
  }
  ServerDelSuonoMuto(const ServerDelSuonoMuto&) = delete;
  ServerDelSuonoMuto& operator=(const ServerDelSuonoMuto&) = delete;

  std::size_t accettati() {
    std::lock_guard l(m_);
    return accettati_;
  }

  // Whether some caller it holds has closed its end.
  bool qualcuno_ha_lasciato() {
    std::lock_guard l(m_);
    for (const int c : tenuti_) {
      pollfd p{c, POLLRDHUP, 0};
      if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP)) != 0) return true;
    }
    return false;
  }

  // The callers held are let go, and those to come at once.
  void lascia() {
    std::lock_guard l(m_);
    lascia_ = true;
    for (const int c : tenuti_) ::close(c);
    tenuti_.clear();
  }

 private:
  void gira() {
    for (;;) {
      pollfd p[2] = {{ascolto_, POLLIN, 0}, {ferma_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN) != 0) return;
      const int c = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard l(m_);
      ++accettati_;
      if (lascia_) {
        ::close(c);
      } else {
        tenuti_.push_back(c);
      }
    }
  }

  std::filesystem::path cartella_;
  int ascolto_ = -1;
  int ferma_[2] = {-1, -1};
  std::optional<ServerDelSuonoNominato> nome_;
  std::mutex m_;
  std::size_t accettati_ = 0;  // under m_
  std::vector<int> tenuti_;    // under m_
  bool lascia_ = false;        // under m_
  std::thread filo_;
};

}  // namespace qv::desktop::test

#pragma once
// The TURN server behind the service's ICE answers: turnserver on 127.0.0.1 only, taking the
// time-limited credentials made under its shared secret, relaying between loopback peers, on
// ports that were free when it started, with a verbose log of its own. Ready when constructed,
// stopped when destroyed.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv::servizio {

// Whether a STUN binding request to 127.0.0.1 at that UDP port is answered within a moment.
bool risponde_a_stun(std::uint16_t porta);

class ServerTurn {
 public:
  // Throws std::runtime_error, with the end of its log, when the server does not answer.
  ServerTurn();
  ~ServerTurn();
  ServerTurn(const ServerTurn&) = delete;
  ServerTurn& operator=(const ServerTurn&) = delete;

  // For STUN and TURN, UDP and TCP alike.
  std::uint16_t porta() const { return porta_; }
  const std::string& segreto() const { return segreto_; }
  const std::filesystem::path& registro() const { return registro_; }
  std::string testo_del_registro() const;

 private:
  std::filesystem::path cartella_;
  std::filesystem::path registro_;
  std::string segreto_;
  std::uint16_t porta_ = 0;
  pid_t pid_ = -1;
};

}  // namespace qv::servizio

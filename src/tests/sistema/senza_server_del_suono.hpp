#pragma once
// The session's sound server named as given, or where none listens, for as long as it lives.

#include <cstdlib>
#include <optional>
#include <string>

namespace qv::desktop::test {

class ServerDelSuonoNominato {
 public:
  explicit ServerDelSuonoNominato(const std::string& nome) {
    if (const char* c = std::getenv(kNome)) prima_ = c;
    ::setenv(kNome, nome.c_str(), 1);
  }
  ~ServerDelSuonoNominato() {
    if (prima_) {
      ::setenv(kNome, prima_->c_str(), 1);
    } else {
      ::unsetenv(kNome);
    }
  }
  ServerDelSuonoNominato(const ServerDelSuonoNominato&) = delete;
  ServerDelSuonoNominato& operator=(const ServerDelSuonoNominato&) = delete;

 private:
  static constexpr const char* kNome = "PULSE_SERVER";
  std::optional<std::string> prima_;
};

class SenzaServerDelSuono : public ServerDelSuonoNominato {
 public:
  SenzaServerDelSuono() : ServerDelSuonoNominato("unix:/nonexistent/pulse/native") {}
};

}  // namespace qv::desktop::test

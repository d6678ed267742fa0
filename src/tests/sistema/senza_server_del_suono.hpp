#pragma once
// The session's sound server named where none listens, for as long as it lives.

#include <cstdlib>
#include <optional>
#include <string>

namespace qv::desktop::test {

class SenzaServerDelSuono {
 public:
  SenzaServerDelSuono() {
    if (const char* c = std::getenv(kNome)) prima_ = c;
    ::setenv(kNome, "unix:/nonexistent/pulse/native", 1);
  }
  ~SenzaServerDelSuono() {
    if (prima_) {
      ::setenv(kNome, prima_->c_str(), 1);
    } else {
      ::unsetenv(kNome);
    }
  }
  SenzaServerDelSuono(const SenzaServerDelSuono&) = delete;
  SenzaServerDelSuono& operator=(const SenzaServerDelSuono&) = delete;

 private:
  static constexpr const char* kNome = "PULSE_SERVER";
  std::optional<std::string> prima_;
};

}  // namespace qv::desktop::test

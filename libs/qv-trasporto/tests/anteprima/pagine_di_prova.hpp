#pragma once
// Web pages on 127.0.0.1 for the preview tests, over plain HTTP or HTTPS: each request gets
// the raw bytes the test's handler gives, and the connection closes after them, so that a
// test can send a body shorter than it declared.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qv/test/test_ca.hpp"

namespace qv::trasporto::prova {

// The bytes to send for a request target; none to leave it unanswered until the client goes.
using Pagine = std::function<std::optional<std::string>(const std::string& target)>;

class ServerDiPagine {
 public:
  // Plain HTTP without a certificate.
  ServerDiPagine(Pagine pagine, const test::IssuedCert* certificato = nullptr);
  ~ServerDiPagine();

  std::uint16_t porta() const;
  int connessioni() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string pagina(int status, const std::string& corpo, const std::string& tipo = "text/html",
                   const std::string& intestazioni = "");

}  // namespace qv::trasporto::prova

#pragma once
// A small HTTPS server on 127.0.0.1 for the transport's tests: each request is answered with
// the raw bytes the test's handler gives, so that a test can send exactly what it needs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qv/test/test_ca.hpp"

namespace qv::trasporto::prova {

struct RichiestaRicevuta {
  std::string metodo;
  std::string target;
  std::string intestazioni;  // the raw head
  std::string corpo;
};

// The bytes to send back; none to leave the request unanswered until the client gives up.
using Risponditore = std::function<std::optional<std::string>(const RichiestaRicevuta&)>;

class ServerDiProva {
 public:
  ServerDiProva(const test::IssuedCert& certificato, Risponditore risponditore);
  ~ServerDiProva();

  std::uint16_t porta() const;
  int connessioni() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "HTTP/1.1 <status> X", the extra header lines, a content-length and the body.
std::string risposta(int status, const std::string& corpo, const std::string& intestazioni = "");

}  // namespace qv::trasporto::prova

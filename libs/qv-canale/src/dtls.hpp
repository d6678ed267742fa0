#pragma once
// DTLS 1.2 on OpenSSL over memory: records in as the caller's datagrams, records out one
// datagram per write. The peer's certificate must have the sha-256 fingerprint its session
// description announced, or the handshake fails.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/canale/certificato.hpp"
#include "qv/canale/connessione.hpp"

namespace qv::canale {

class SessioneDtls {
 public:
  static std::expected<std::unique_ptr<SessioneDtls>, std::string> create(
      std::shared_ptr<Certificato> certificato, bool client, std::string impronta_attesa);
  ~SessioneDtls();
  SessioneDtls(const SessioneDtls&) = delete;
  SessioneDtls& operator=(const SessioneDtls&) = delete;

  void start(Istante now);
  // One datagram of records; the application data it carries goes to `applicazione`. A datagram
  // the peer cannot have sent, that would end the session, is dropped (record_dtls.hpp).
  void receive(ByteView datagram, Istante now, std::vector<Bytes>& applicazione);
  std::expected<void, std::string> send(ByteView dati);
  std::vector<Bytes> take_datagrams() { return std::exchange(uscita_, {}); }
  std::optional<Istante> next_timeout() const;
  void handle_timeout(Istante now);
  void close();

  bool connected() const { return connessa_; }
  bool failed() const { return !motivo_.empty(); }
  bool closed_by_peer() const { return chiusa_dal_pari_; }
  const std::string& failure() const { return motivo_; }

  struct Stato;

 private:
  SessioneDtls();
  void advance_handshake(Istante now);

  std::unique_ptr<Stato> stato_;
  std::shared_ptr<Certificato> certificato_;
  std::vector<Bytes> uscita_;
  // Where records are read into: one buffer for the session, not one cleared for each datagram.
  Bytes lettura_;
  std::string motivo_;
  bool connessa_ = false;
  bool chiusa_dal_pari_ = false;
  Istante ultimo_{0};
};

}  // namespace qv::canale

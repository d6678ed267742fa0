#pragma once
// A dictating device on its own websocket to the test service: signed in, it answers every
// evaluation frame from its table of offers, at the time the test sets, until the service
// closes the socket. `prima_di_rispondere`, when set, runs before each answer is written.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <variant>

#include "contatti/dettati.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/servizio/servizio.hpp"

namespace qv::client::test {

class Dettante {
 public:
  Dettante(servizio::Servizio& s, const servizio::prova::AccountDiProva& a, std::size_t dispositivo = 0,
           std::function<void()> prima_di_rispondere = {})
      : prima_di_rispondere_(std::move(prima_di_rispondere)), presa_(s.ca_pem(), s.porta()) {
    const auto sfida = protocol::parse_server_frame(presa_.leggi());
    const auto& nonce = std::get<protocol::ServerFrame::Challenge>(sfida->value).nonce;
    const auto& d = a.dispositivi.at(dispositivo);
    const auto testo = protocol::ws_auth_transcript(nonce, a.indirizzo, d.id);
    presa_.scrivi(protocol::client_frame_to_json(
        {protocol::ClientFrame::Authenticate{a.indirizzo, d.id, crypto::ed25519_sign(d.firma, *testo), std::nullopt, 1}}));
    while (true) {
      auto f = protocol::parse_server_frame(presa_.leggi());
      if (!f || std::holds_alternative<protocol::ServerFrame::BacklogDone>(f->value)) break;
    }
    filo_ = std::thread([this] { rispondi(); });
  }
  ~Dettante() { filo_.join(); }

  OfferteDettate offerte;
  std::atomic<std::uint64_t> ora_ms{1'000};

 private:
  void rispondi() {
    try {
      while (true) {
        auto f = protocol::parse_server_frame(presa_.leggi());
        if (!f) continue;
        if (const auto* valuta = std::get_if<protocol::ServerFrame::ValutaCodice>(&f->value)) {
          if (prima_di_rispondere_) prima_di_rispondere_();
          presa_.scrivi(protocol::client_frame_to_json({answer_dictated_evaluation(offerte, *valuta, ora_ms)}));
        }
      }
    } catch (const std::exception&) {
      // The service went away.
    }
  }

  std::function<void()> prima_di_rispondere_;
  servizio::prova::PresaDiProva presa_;
  std::thread filo_;
};

}  // namespace qv::client::test

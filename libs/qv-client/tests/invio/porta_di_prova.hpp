#pragma once
// In place of the send entry: records each send with its recipient's text (the username, or
// the address text) and answers as told, so a test sees what would leave without a service.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qv/client/engine.hpp"
#include "qv/client/invio.hpp"

namespace qv::client::test {

class PortaDiProva final : public PortaDiInvio {
 public:
  boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine&, SendRequest request) override {
    {
      std::lock_guard lock(m_);
      mandati.emplace_back(destinatario(request.target), std::move(request.body));
      destinatari.push_back(std::move(request.target));
    }
    cv_.notify_all();
    if (!riesce) co_return std::unexpected(errore<Codice::non_connesso>());
    co_return uid;
  }

  static std::string destinatario(const SendTarget& target) {
    if (const auto* nome = std::get_if<SendTarget::ByName>(&target.value)) return nome->username;
    if (const auto* a = std::get_if<SendTarget::ByAddress>(&target.value)) return protocol::address_to_text(a->address);
    return protocol::address_to_text(std::get<SendTarget::ByCheckedAddress>(target.value).address);
  }

  // For a send started with no one waiting: how many are recorded once `quanti` are, or after a
  // bound that only ends a test gone wrong.
  std::size_t aspetta_mandati(std::size_t quanti) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return mandati.size() >= quanti; });
    return mandati.size();
  }

  bool riesce = true;
  std::string uid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  std::vector<std::pair<std::string, protocol::MessageBody>> mandati;
  std::vector<SendTarget> destinatari;

 private:
  std::mutex m_;
  std::condition_variable cv_;
};

}  // namespace qv::client::test

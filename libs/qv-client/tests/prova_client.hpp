#pragma once
// What the client tests share: the shared temporary folder, a clock the test sets, opening a
// client on an in-memory store or a database file, contacts with made-up keys, and the
// engine's events as a test waits for them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qv/client/client.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/test/temporary_folder.hpp"
#include "qv/client/engine.hpp"

namespace qv::client::test {

using qv::test::TemporaryFolder;

// Stands where the test puts it; it may go backwards.
class OrologioDiProva final : public esecuzione::Orologio {
 public:
  esecuzione::Istante adesso() const override { return esecuzione::Istante(std::chrono::milliseconds(ms)); }
  std::uint64_t unix_ms() const override { return ms; }
  boost::asio::awaitable<void> fino_a(esecuzione::Istante) override;

  std::atomic<std::uint64_t> ms{1'700'000'000'000};
};

inline SecretKey32 chiave_di_prova() {
  Key32 k;
  k.fill(0x5a);
  return SecretKey32(k);
}

inline ClientConfig config_di_prova(std::optional<std::filesystem::path> database = std::nullopt) {
  ClientConfig config;
  config.service_base_url = "https://127.0.0.1:9/";
  config.database_path = std::move(database);
  return config;
}

inline ClientServices con_passo(std::shared_ptr<StartupPass> passo) {
  ClientServices services;
  services.startup_pass = std::move(passo);
  return services;
}

Client apri(ClientConfig config, ClientServices services = {});

// A contact saved at `at_ms` whose signing key is all `chiave` and whose DH key is all `chiave + 1`.
protocol::Contact contatto_salvato(Engine& engine, std::string username, std::uint8_t chiave, std::uint64_t at_ms);

// The events of one kind among these, in order.
template <class E>
std::vector<E> di_tipo(const std::vector<ClientEvent>& eventi) {
  std::vector<E> out;
  for (const auto& e : eventi) {
    if (const auto* x = std::get_if<E>(&e)) out.push_back(*x);
  }
  return out;
}

// Every event the engine gave, in order, for tests whose session runs on the client's own
// threads: the waits poll in real time.
struct EventiVisti {
  void raccogli(Engine& engine);
  bool aspetta(Engine& engine, const std::function<bool()>& fatto);

  std::vector<ClientEvent> visti;
};

}  // namespace qv::client::test

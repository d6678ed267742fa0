#pragma once
// What the client tests share: a temporary folder, a clock the test sets, and opening a
// client on an in-memory store or a database file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "qv/client/client.hpp"
#include "qv/esecuzione/orologio.hpp"

namespace qv::client::test {

struct CartellaTemporanea {
  CartellaTemporanea() {
    std::string modello = (std::filesystem::temp_directory_path() / "qv-client-XXXXXX").string();
    if (::mkdtemp(modello.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path = modello;
  }
  ~CartellaTemporanea() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  CartellaTemporanea(const CartellaTemporanea&) = delete;
  CartellaTemporanea& operator=(const CartellaTemporanea&) = delete;

  std::filesystem::path path;
};

// Stands where the test puts it; it may go backwards.
class OrologioDiProva final : public esecuzione::Orologio {
 public:
  esecuzione::Istante adesso() const override { return esecuzione::Istante(std::chrono::milliseconds(ms)); }
  std::uint64_t unix_ms() const override { return ms; }
  boost::asio::awaitable<void> fino_a(esecuzione::Istante) override { co_return; }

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

inline Client apri(ClientConfig config, ClientServices services = {}) {
  auto client = open_client(std::move(config), chiave_di_prova(), std::move(services));
  if (!client) throw std::runtime_error(error_text(client.error()));
  return std::move(*client);
}

}  // namespace qv::client::test

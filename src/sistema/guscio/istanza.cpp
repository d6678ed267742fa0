#include "sistema/guscio/istanza.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"

using qv::crypto::sha256;
using qv::to_hex;

namespace qv::desktop::guscio {
namespace {

// An abstract address, named after the folder: it goes with the process that holds it.
sockaddr_un address_of(const std::filesystem::path& cartella) {
  std::error_code ec;
  auto assoluta = std::filesystem::weakly_canonical(cartella, ec);
  if (ec) assoluta = std::filesystem::absolute(cartella);
  const auto testo = assoluta.string();
  const auto impronta = sha256(ByteView(reinterpret_cast<const std::uint8_t*>(testo.data()), testo.size()));
  const auto nome = "morvane-desktop-" + to_hex(ByteView(impronta.data(), 16));
  sockaddr_un indirizzo{};
  indirizzo.sun_family = AF_UNIX;
  std::memcpy(indirizzo.sun_path + 1, nome.data(), nome.size());
  return indirizzo;
}

constexpr socklen_t address_length() { return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + 16 + 32); }

}  // namespace

Istanza::Istanza(int presa, std::function<void()> seconda) : presa_(presa) {
  filo_ = std::thread([presa, seconda = std::move(seconda)] {
    for (;;) {
      const int altra = accept(presa, nullptr, nullptr);
      if (altra < 0) return;
      char segno = 0;
      const bool detto = read(altra, &segno, 1) == 1 && segno == 'm';
      close(altra);
      if (detto && seconda) seconda();
    }
  });
}

Istanza::~Istanza() {
  shutdown(presa_, SHUT_RDWR);
  filo_.join();
  close(presa_);
}

std::expected<std::unique_ptr<Istanza>, bool> claim_instance(const std::filesystem::path& cartella,
                                                             std::function<void()> seconda_istanza) {
  const auto indirizzo = address_of(cartella);
  const int presa = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (presa < 0) return std::unexpected(false);
  if (bind(presa, reinterpret_cast<const sockaddr*>(&indirizzo), address_length()) == 0 && listen(presa, 4) == 0) {
    return std::unique_ptr<Istanza>(new Istanza(presa, std::move(seconda_istanza)));
  }
  const bool occupata = errno == EADDRINUSE;
  close(presa);
  if (!occupata) return std::unexpected(false);
  const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client >= 0 && connect(client, reinterpret_cast<const sockaddr*>(&indirizzo), address_length()) == 0) {
    const char segno = 'm';
    (void)!write(client, &segno, 1);
  }
  if (client >= 0) close(client);
  return std::unexpected(true);
}

}  // namespace qv::desktop::guscio

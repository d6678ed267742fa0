/*
 * Opens the carrier of direct streams and puts it behind the Vicini interface. open_neighbours
 * derives the announcement folder from the user's runtime directory, opens a Vettore for the
 * client with it, and hands both to ViciniSuLoopback, which owns the carrier and forwards
 * foreground changes to it.
 */
#include "sistema/vicini.hpp"

#include <cstdlib>
#include <filesystem>

#include "qv/vicini/vettore.hpp"

namespace qv::desktop {
namespace {

class ViciniSuLoopback final : public Vicini {
 public:
  ViciniSuLoopback(std::unique_ptr<vicini::Vettore> vettore, std::filesystem::path cartella)
      : vettore_(std::move(vettore)), cartella_(std::move(cartella)) {}
  std::string quale() const override {
    return "vicini: flussi su 127.0.0.1 porta " + std::to_string(vettore_->porta()) + ", annunci in " + cartella_.string();
  }
  void in_primo_piano(bool davanti) override { vettore_->in_primo_piano(davanti); }

 private:
  std::unique_ptr<vicini::Vettore> vettore_;
  std::filesystem::path cartella_;
};

}  // namespace

std::expected<std::unique_ptr<Vicini>, std::string> open_neighbours(qv::client::Client& client, bool davanti) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Unset, empty and relative values are all refused; a relative one would make the folder depend
  // on the working directory.
  if (runtime == nullptr || *runtime != '/') return std::unexpected("vicini: XDG_RUNTIME_DIR non e' impostata");
  const std::filesystem::path cartella = std::filesystem::path(runtime) / "morvane-vicini";
  auto vettore = vicini::Vettore::open(client, {cartella, {}, {}, davanti});
  if (!vettore) return std::unexpected(vettore.error());
  return std::make_unique<ViciniSuLoopback>(std::move(*vettore), cartella);
}

}  // namespace qv::desktop

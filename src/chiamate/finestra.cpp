#include "chiamate/finestra.hpp"

#include <utility>

namespace qv::desktop::chiamate {

namespace {

constexpr std::string_view kPrefissoDellaFinestra = "chiamata-";

}  // namespace

bool is_current_call_window(const std::optional<std::string>& registrata, std::string_view chiamante) {
  return registrata && chiamante.starts_with(kPrefissoDellaFinestra) && chiamante == *registrata;
}

std::expected<void, std::string> solo_dalla_finestra_della_chiamata(FinestraCorrente& finestra, std::string_view chiamante) {
  std::optional<std::string> registrata;
  {
    std::lock_guard guardia(finestra.lock);
    registrata = finestra.etichetta;
  }
  if (!is_current_call_window(registrata, chiamante)) return std::unexpected(std::string(kSoloDallaFinestra));
  return {};
}

std::expected<std::vector<chiamata::AzioneMedia>, std::string> take_actions_for_window(FinestraCorrente& finestra,
                                                                                        std::string_view chiamante) {
  std::lock_guard guardia(finestra.lock);
  if (!is_current_call_window(finestra.etichetta, chiamante)) return std::unexpected(std::string(kSoloDallaFinestra));
  return std::exchange(finestra.azioni, {});
}

}  // namespace qv::desktop::chiamate

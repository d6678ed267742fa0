/*
 * Holds the actions queued for the current call window and hands them only to a caller whose label
 * is the recorded one. Senders append to the queue or restart it with accoda_azioni, and
 * take_actions_for_window empties it; solo_dalla_finestra_della_chiamata applies the same label
 * test without touching the queue.
 */
#include "chiamate/finestra.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace qv::desktop::chiamate {

namespace {

constexpr std::string_view kPrefissoDellaFinestra = "chiamata-";

}  // namespace

void accoda_azioni(FinestraCorrente& finestra, std::vector<chiamata::AzioneMedia> azioni) {
  std::lock_guard guardia(finestra.lock);
  auto& coda = finestra.azioni;
  const auto presenta = std::find_if(azioni.rbegin(), azioni.rend(), [](const auto& a) { return a.cosa == "presenta"; });
  // base() points one past the match, hence prev: queued [a, b] and a batch [c, presenta, d] leave
  // [presenta, d].
  if (presenta != azioni.rend()) {
    coda.clear();
    coda.insert(coda.end(), std::make_move_iterator(std::prev(presenta.base())), std::make_move_iterator(azioni.end()));
  } else {
    coda.insert(coda.end(), std::make_move_iterator(azioni.begin()), std::make_move_iterator(azioni.end()));
  }
  // With 4090 queued and 10 added, the first 4 of the 4100 go.
  if (coda.size() > kAzioniInCodaAlPiu) coda.erase(coda.begin(), coda.end() - static_cast<std::ptrdiff_t>(kAzioniInCodaAlPiu));
}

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
  // exchange leaves an empty queue, so an action is handed out once.
  return std::exchange(finestra.azioni, {});
}

}  // namespace qv::desktop::chiamate

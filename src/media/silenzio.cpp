/*
 * Reads a mute choice from the interface's text and turns it into an absolute end in milliseconds,
 * by adding a fixed span to the time the caller gives.
 */
#include "media/silenzio.hpp"

#include <limits>

namespace qv::desktop {

namespace {

constexpr std::uint64_t kOttoOreMs = 28'800'000;
constexpr std::uint64_t kUnaSettimanaMs = 604'800'000;
// A hundred years of 365 days.
constexpr std::uint64_t kSempreMs = 3'153'600'000'000;

// Compares with the room left before adding, so a sum that would wrap round to a small number
// stops at the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::optional<SceltaSilenzio> parse_silenzio_choice(std::string_view testo) {
  if (testo == "off") return SceltaSilenzio::Off;
  if (testo == "8_ore") return SceltaSilenzio::OttoOre;
  if (testo == "1_settimana") return SceltaSilenzio::UnaSettimana;
  if (testo == "sempre") return SceltaSilenzio::Sempre;
  return std::nullopt;
}

std::optional<std::uint64_t> mute_end(SceltaSilenzio scelta, std::uint64_t now_ms) {
  switch (scelta) {
    case SceltaSilenzio::Off:
      return std::nullopt;
    case SceltaSilenzio::OttoOre:
      return saturating_add(now_ms, kOttoOreMs);
    case SceltaSilenzio::UnaSettimana:
      return saturating_add(now_ms, kUnaSettimanaMs);
    case SceltaSilenzio::Sempre:
      break;
  }
  // Sempre is a finite time too, so an empty result can only mean Off.
  return saturating_add(now_ms, kSempreMs);
}

std::string unknown_silenzio_text(std::string_view testo) { return "silenzio sconosciuto: " + std::string(testo); }

}  // namespace qv::desktop

#include <array>
#include <cstdlib>

#include "quadretto/matrice.hpp"

namespace qv::regole::detail {
namespace {

constexpr std::uint32_t kRun = 3;
constexpr std::uint32_t kBlock = 3;
constexpr std::uint32_t kFinderLike = 40;
constexpr std::uint32_t kBalance = 10;

// The last seven run lengths of a line, newest first, with the light border of `lato`
// modules counted into the first run.
class RunHistory {
 public:
  explicit RunHistory(int lato) : lato_(lato) {}

  void push(int length) {
    if (runs_[0] == 0) length += lato_;
    for (std::size_t i = runs_.size() - 1; i > 0; --i) runs_[i] = runs_[i - 1];
    runs_[0] = length;
  }

  // Dark-light-dark-dark-dark-light-dark in 1:1:3:1:1 with four light modules on one side.
  std::uint32_t finder_like() const {
    int n = runs_[1];
    bool core = n > 0 && runs_[2] == n && runs_[3] == 3 * n && runs_[4] == n && runs_[5] == n;
    return (core && runs_[0] >= 4 * n && runs_[6] >= n ? 1u : 0u) + (core && runs_[6] >= 4 * n && runs_[0] >= n ? 1u : 0u);
  }

 private:
  int lato_;
  std::array<int, 7> runs_{};
};

// Runs of five or more and finder-like patterns along one row or column.
template <typename Module>
std::uint32_t line_penalty(int lato, Module module) {
  std::uint32_t score = 0;
  RunHistory history(lato);
  bool colour = false;
  int length = 0;
  for (int i = 0; i < lato; ++i) {
    if (module(i) == colour) {
      ++length;
      if (length == 5) score += kRun;
      else if (length > 5) ++score;
      continue;
    }
    history.push(length);
    if (!colour) score += history.finder_like() * kFinderLike;
    colour = module(i);
    length = 1;
  }
  // The border closes the line as a light run.
  if (colour) {
    history.push(length);
    length = 0;
  }
  history.push(length + lato);
  return score + history.finder_like() * kFinderLike;
}

std::uint32_t penalty_score(const MatriceQr& m) {
  int lato = m.lato();
  std::uint32_t score = 0;
  for (int r = 0; r < lato; ++r) score += line_penalty(lato, [&](int c) { return m.scuro(r, c); });
  for (int c = 0; c < lato; ++c) score += line_penalty(lato, [&](int r) { return m.scuro(r, c); });

  for (int r = 0; r + 1 < lato; ++r) {
    for (int c = 0; c + 1 < lato; ++c) {
      bool colour = m.scuro(r, c);
      if (colour == m.scuro(r, c + 1) && colour == m.scuro(r + 1, c) && colour == m.scuro(r + 1, c + 1)) score += kBlock;
    }
  }

  long dark = 0;
  for (int r = 0; r < lato; ++r)
    for (int c = 0; c < lato; ++c) dark += m.scuro(r, c) ? 1 : 0;
  long total = static_cast<long>(lato) * lato;
  // Each 5% away from an even share costs one step; the side is odd, so the share is never even.
  long k = (std::labs(20 * dark - 10 * total) + total - 1) / total - 1;
  return score + static_cast<std::uint32_t>(k) * kBalance;
}

}  // namespace

std::uint32_t mask_penalty(MatriceQr& matrice, LivelloQr livello, MascheraQr maschera) {
  apply_mask(matrice, maschera);
  draw_format_bits(matrice, livello, maschera);
  std::uint32_t score = penalty_score(matrice);
  apply_mask(matrice, maschera);
  return score;
}

}  // namespace qv::regole::detail

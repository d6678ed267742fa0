#include "aggiornamento/versione.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace qv::desktop {
namespace {

bool all_digits(std::string_view s) { return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; }); }

std::optional<std::uint64_t> version_number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t out = 0;
  const auto [fine, errore] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (errore != std::errc{} || fine != s.data() + s.size()) return std::nullopt;
  return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    const auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

bool identifier(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

}  // namespace

std::optional<Versione> Versione::parse(std::string_view testo) {
  if (const auto piu = testo.find('+'); piu != std::string_view::npos) {
    for (const auto parte : split(testo.substr(piu + 1), '.')) {
      if (!identifier(parte)) return std::nullopt;
    }
    testo = testo.substr(0, piu);
  }
  Versione out;
  if (const auto meno = testo.find('-'); meno != std::string_view::npos) {
    for (const auto parte : split(testo.substr(meno + 1), '.')) {
      if (!identifier(parte) || (all_digits(parte) && !version_number(parte))) return std::nullopt;
      out.pre.emplace_back(parte);
    }
    testo = testo.substr(0, meno);
  }
  const auto nucleo = split(testo, '.');
  if (nucleo.size() != 3) return std::nullopt;
  const auto major = version_number(nucleo[0]), minor = version_number(nucleo[1]), patch = version_number(nucleo[2]);
  if (!major || !minor || !patch) return std::nullopt;
  out.major = *major;
  out.minor = *minor;
  out.patch = *patch;
  return out;
}

std::strong_ordering Versione::operator<=>(const Versione& altra) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(altra.major, altra.minor, altra.patch); c != 0) return c;
  if (pre.empty() || altra.pre.empty()) return pre.empty() <=> altra.pre.empty();
  for (std::size_t i = 0; i < pre.size() && i < altra.pre.size(); ++i) {
    const auto& a = pre[i];
    const auto& b = altra.pre[i];
    const bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
      if (auto c = a.size() <=> b.size(); c != 0) return c;
    } else if (na != nb) {
      return na ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (auto c = a <=> b; c != 0) return c;
  }
  return pre.size() <=> altra.pre.size();
}

}  // namespace qv::desktop

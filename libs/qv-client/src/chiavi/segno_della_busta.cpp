// The store marker's text on its own: it reads bytes the store holds, which a damaged or altered
// file may make anything.
#include <charconv>

#include <fmt/format.h>

#include "chiavi/buste_a_meta.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::client {
namespace {

// Reads the whole text as one decimal number. A single leading plus is dropped because from_chars
// takes none: "+12" gives 12, while "++1", "-1", "12a", an empty text and a number beyond 64 bits
// give nothing.
std::optional<std::uint64_t> decimale(std::string_view testo) {
  if (testo.starts_with('+')) testo.remove_prefix(1);
  if (testo.empty()) return std::nullopt;
  std::uint64_t out = 0;
  const auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), out);
  if (errore != std::errc() || fine != testo.data() + testo.size()) return std::nullopt;
  return out;
}

}  // namespace

// The parser splits at the first two newlines, so a token holding a newline would not read back as
// written; the address comes last and may hold one.
std::string half_envelope_marker_text(const SegnoDellaBusta& segno) {
  return fmt::format("{}\n{}\n{}", segno.at_ms, segno.token, segno.address);
}

// "5\nab\nx\ny" gives 5, "ab" and "x\ny".
std::optional<SegnoDellaBusta> parse_half_envelope_marker(ByteView bytes) {
  const std::string_view testo(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!protocol::is_utf8(bytes)) return std::nullopt;
  const auto primo = testo.find('\n');
  if (primo == std::string_view::npos) return std::nullopt;
  const auto secondo = testo.find('\n', primo + 1);
  if (secondo == std::string_view::npos) return std::nullopt;
  const auto at = decimale(testo.substr(0, primo));
  if (!at) return std::nullopt;
  return SegnoDellaBusta{*at, std::string(testo.substr(primo + 1, secondo - primo - 1)),
                         std::string(testo.substr(secondo + 1))};
}

}  // namespace qv::client

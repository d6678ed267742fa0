#pragma once
// Web addresses read the way browsers read them (the WHATWG URL rules): hosts through IDNA,
// IPv4 shorthand, backslashes in special schemes, and references resolved against a base.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regole {

// An IPv4 (4 bytes, the rest zero) or IPv6 (16 bytes) address in network order.
struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};

  static IpAddress ipv4(std::uint32_t value);
  static IpAddress ipv6(const std::array<std::uint16_t, 8>& pieces);
  // A plain dotted quad or an RFC 4291 text, nothing else.
  static std::optional<IpAddress> parse(std::string_view text);
  // Dotted IPv4, or IPv6 in its compressed lower-case form without brackets.
  std::string text() const;
  std::uint16_t piece(std::size_t i) const { return static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]); }

  bool operator==(const IpAddress&) const = default;
};

struct UrlHost {
  enum class Kind : std::uint8_t { Domain, Ipv4, Ipv6, Opaque, Empty };
  Kind kind = Kind::Empty;
  // As the URL serialises it: IPv6 in brackets.
  std::string text;
  // For the two address kinds.
  std::optional<IpAddress> ip;

  bool operator==(const UrlHost&) const = default;
};

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<UrlHost> host;
  // None when absent or the scheme's default.
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  // Set for addresses such as "mailto:x", whose path is one opaque text.
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  // The whole address as browsers write it.
  std::string href() const;
  // The serialised host, or empty when there is none.
  std::string host_text() const;
  // The explicit port, else the special scheme's default, else none.
  std::optional<std::uint16_t> port_or_default() const;

  bool operator==(const Url&) const = default;
};

// Failure for anything a browser would not take; a reference is resolved against `base`.
std::optional<Url> parse_url(std::string_view text, const Url* base = nullptr);
// The host parser alone; `special` as for the scheme of the address it stands in.
std::optional<UrlHost> parse_url_host(std::string_view text, bool special = true);

}  // namespace qv::regole

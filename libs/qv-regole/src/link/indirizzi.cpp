/*
 * Decides which addresses a link preview may be fetched from, so that requests stay off private
 * and local networks. The free address_allowed holds the rule: exempt addresses first, then the
 * public ranges, with IPv4 addresses unpacked from IPv6 forms before they are judged.
 * learn_nat64_prefixes and service_exempt_addresses prepare lists for it. PreviewAddressRule holds
 * such lists, adds the local address and applies the rule to URLs, and preview_redirect_policy
 * does so for a redirect target.
 */
#include "qv/regole/link/indirizzi.hpp"

#include <algorithm>

namespace qv::regole {
namespace {

bool is_ipv4_mapped(const IpAddress& a) {
  return a.v6 && std::all_of(a.bytes.begin(), a.bytes.begin() + 10, [](auto b) { return b == 0; }) && a.bytes[10] == 0xFF &&
         a.bytes[11] == 0xFF;
}

bool is_well_known_nat64(const IpAddress& a) {
  // Six pieces make the 96 bits of 64:ff9b::/96; the last two hold the IPv4 address.
  return a.v6 && a.piece(0) == 0x0064 && a.piece(1) == 0xFF9B && a.piece(2) == 0 && a.piece(3) == 0 && a.piece(4) == 0 &&
         a.piece(5) == 0;
}

// The byte places of the IPv4 address for each prefix length (RFC 6052, 2.2); byte 8 is the
// "u" octet, always zero.
std::optional<std::array<std::size_t, 4>> ipv4_places(std::uint8_t length) {
  switch (length) {
    case 32: return std::array<std::size_t, 4>{4, 5, 6, 7};
    case 40: return std::array<std::size_t, 4>{5, 6, 7, 9};
    case 48: return std::array<std::size_t, 4>{6, 7, 9, 10};
    case 56: return std::array<std::size_t, 4>{7, 9, 10, 11};
    case 64: return std::array<std::size_t, 4>{9, 10, 11, 12};
    case 96: return std::array<std::size_t, 4>{12, 13, 14, 15};
    default: return std::nullopt;
  }
}

// Comparing whole bytes is enough because the lengths ipv4_places knows are multiples of 8. With
// /96 byte 8 is part of the prefix, so the zero test is left out.
bool in_prefix(const IpAddress& a, const Nat64Prefix& p) {
  std::size_t whole = p.length / 8;
  return a.v6 && std::equal(a.bytes.begin(), a.bytes.begin() + static_cast<std::ptrdiff_t>(whole), p.prefix.bytes.begin()) &&
         (p.length == 96 || a.bytes[8] == 0);
}

IpAddress ipv4_at(const IpAddress& a, const std::array<std::size_t, 4>& places) {
  IpAddress v4;
  for (std::size_t i = 0; i < 4; ++i) v4.bytes[i] = a.bytes[places[i]];
  return v4;
}

// Outside 2000::/3, or in one of its ranges that are not globally reachable.
bool ipv6_range_refused(const IpAddress& a) {
  auto g1 = a.piece(0), g2 = a.piece(1);
  if (g1 < 0x2000 || g1 > 0x3FFF) return true;
  if (g1 == 0x2002) return true;
  // The first test covers 2001::/23, as 0x0200 is the first second piece outside it; the other is
  // the documentation range.
  if (g1 == 0x2001 && (g2 < 0x0200 || g2 == 0x0DB8)) return true;
  return g1 == 0x3FFF && g2 < 0x1000;
}

}  // namespace

// Recognises a translator's prefix by the well-known IPv4 addresses ending in 170 and 171, which
// it embeds in its answers. An answer yields at most one prefix, and repeats are stored once.
std::vector<Nat64Prefix> learn_nat64_prefixes(std::span<const IpAddress> answers) {
  std::vector<Nat64Prefix> out;
  for (const auto& a : answers) {
    if (!a.v6) continue;
    // The longest format first: a /96 answer also looks like a shorter one whose bytes match by chance.
    for (std::uint8_t length : std::array<std::uint8_t, 6>{96, 64, 56, 48, 40, 32}) {
      auto places = *ipv4_places(length);
      auto v4 = ipv4_at(a, places);
      bool known = v4.bytes[0] == 192 && v4.bytes[1] == 0 && v4.bytes[2] == 0 && (v4.bytes[3] == 170 || v4.bytes[3] == 171);
      if (!known || (length != 96 && a.bytes[8] != 0)) continue;
      Nat64Prefix p{IpAddress{.v6 = true}, length};
      // Only the prefix bytes are copied and the others stay zero, so equal prefixes from
      // different answers compare equal.
      std::copy_n(a.bytes.begin(), length / 8, p.prefix.bytes.begin());
      // The well-known prefix is left out since embedded_ipv4 recognises it by itself.
      if (p.prefix != IpAddress::parse("64:ff9b::").value() && std::ranges::find(out, p) == out.end()) out.push_back(p);
      break;
    }
  }
  return out;
}

bool ipv4_is_public(const IpAddress& address) {
  const auto& b = address.bytes;
  // An IPv6 address is never public here, even a mapped one; callers must unpack it first.
  if (address.v6) return false;
  if (b[0] == 0 || b[0] == 10 || b[0] == 127 || b[0] >= 224) return false;
  if (b[0] == 100 && b[1] >= 64 && b[1] <= 127) return false;
  if (b[0] == 169 && b[1] == 254) return false;
  if (b[0] == 172 && b[1] >= 16 && b[1] <= 31) return false;
  if (b[0] == 192 && b[1] == 0 && (b[2] == 0 || b[2] == 2)) return false;
  if (b[0] == 192 && b[1] == 88 && b[2] == 99) return false;
  if (b[0] == 192 && b[1] == 168) return false;
  if (b[0] == 198 && (b[1] == 18 || b[1] == 19)) return false;
  if (b[0] == 198 && b[1] == 51 && b[2] == 100) return false;
  return !(b[0] == 203 && b[1] == 0 && b[2] == 113);
}

std::optional<IpAddress> embedded_ipv4(const IpAddress& address, std::span<const Nat64Prefix> nat64) {
  if (is_ipv4_mapped(address) || is_well_known_nat64(address)) return ipv4_at(address, {12, 13, 14, 15});
  for (const auto& p : nat64) {
    // The dereference needs a length ipv4_places knows, as those from learn_nat64_prefixes are.
    // The first matching prefix decides.
    if (in_prefix(address, p)) return ipv4_at(address, *ipv4_places(p.length));
  }
  return std::nullopt;
}

// Seven equal bytes are a /56: 2001:db8:0:1200:: and 2001:db8:0:12ff:: match, 2001:db8:0:1300::
// does not. Without a local IPv6 address nothing matches.
bool same_home_prefix(const IpAddress& address, const std::optional<IpAddress>& local) {
  if (!address.v6 || is_ipv4_mapped(address) || !local || !local->v6 || is_ipv4_mapped(*local)) return false;
  return std::equal(address.bytes.begin(), address.bytes.begin() + 7, local->bytes.begin());
}

bool address_allowed(std::span<const IpAddress> exempt, const IpAddress& address, const std::optional<IpAddress>& local,
                     std::span<const Nat64Prefix> nat64) {
  // Exemptions come before the range checks, which would otherwise refuse them. An exempt IPv4
  // address also covers its mapped IPv6 form.
  for (const auto& e : exempt) {
    if (!e.v6 && !address.v6 && e == address) return true;
    if (!e.v6 && is_ipv4_mapped(address) && ipv4_at(address, {12, 13, 14, 15}) == e) return true;
    if (e.v6 && address.v6 && e == address) return true;
  }
  if (!address.v6) return ipv4_is_public(address);
  if (auto v4 = embedded_ipv4(address, nat64)) {
    if (!ipv4_is_public(*v4)) return false;
    // A learned prefix belongs to the translator: its addresses are judged by the IPv4 inside.
    if (!is_ipv4_mapped(address) && !is_well_known_nat64(address)) return true;
  } else if (ipv6_range_refused(address)) {
    return false;
  }
  // A globally reachable address can still lie in the user's own network, which the shared prefix
  // reveals.
  return !same_home_prefix(address, local);
}

// Gives the addresses of the configured service that the normal rule would refuse. Only a literal
// address or localhost yields any; another host name gives an empty list, as nothing is resolved
// here.
std::vector<IpAddress> service_exempt_addresses(std::string_view base_address) {
  auto url = parse_url(base_address);
  if (!url || !url->host) return {};
  std::vector<IpAddress> candidates;
  if (url->host->ip) {
    auto ip = *url->host->ip;
    // Stored as plain IPv4, which address_allowed matches in both forms.
    candidates.push_back(is_ipv4_mapped(ip) ? *embedded_ipv4(ip) : ip);
  } else {
    std::string_view name = url->host->text;
    while (name.ends_with('.')) name.remove_suffix(1);
    if (name == "localhost") candidates = {IpAddress::parse("127.0.0.1").value(), IpAddress::parse("::1").value()};
  }
  std::vector<IpAddress> out;
  for (const auto& c : candidates) {
    bool public_address = false;
    if (!c.v6) {
      public_address = ipv4_is_public(c);
    } else if (auto v4 = embedded_ipv4(c)) {
      public_address = ipv4_is_public(*v4);
    } else {
      public_address = !ipv6_range_refused(c);
    }
    // A public address needs no exemption.
    if (!public_address) out.push_back(c);
  }
  return out;
}

bool PreviewAddressRule::address_allowed(const IpAddress& address) const {
  std::optional<IpAddress> local;
  // The local address matters only to same_home_prefix, so it is not asked for with IPv4 or mapped
  // addresses.
  if (address.v6 && !is_ipv4_mapped(address) && local_source) local = local_source(address);
  // The qualifier is needed: inside the class the member of the same name hides the free function.
  return regole::address_allowed(exempt, address, local, nat64);
}

bool PreviewAddressRule::url_address_allowed(const Url& url) const {
  if (url.scheme != "http" && url.scheme != "https") return false;
  if (!url.host || url.host->kind == UrlHost::Kind::Empty) return false;
  if (url.host->ip) return address_allowed(*url.host->ip);
  // A host name passes because its address is not known yet; what it resolves to has to go through
  // address_allowed.
  return true;
}

std::expected<void, std::string> preview_redirect_policy(const PreviewAddressRule& rule, std::size_t visited,
                                                         const Url& target) {
  // Exactly kMaxPreviewRedirects visited still passes. The count is tested first, so its error
  // wins when both apply.
  if (visited > kMaxPreviewRedirects) return std::unexpected(std::string(kTroppiRinvii));
  if (!rule.url_address_allowed(target)) return std::unexpected(std::string(kRinvioNonPubblico));
  return {};
}

// Tests only that the text parses and the scheme is http or https; the host's address is not
// judged here.
std::expected<Url, std::string> check_fetchable_url(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return std::unexpected(std::string(kIndirizzoNonValido));
  if (url->scheme != "http" && url->scheme != "https") return std::unexpected(std::string(kSoloHttpEHttps));
  return std::move(*url);
}

}  // namespace qv::regole

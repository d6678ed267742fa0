#pragma once
// Which addresses a link preview may reach: only the public internet, never this PC, its home
// network or a special-purpose range, whether written as a literal, behind a name, or
// reached through a redirect.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/regole/link/url.hpp"

namespace qv::regole {

// A network-specific NAT64 prefix (RFC 6052): 32, 40, 48, 56, 64 or 96 bits.
struct Nat64Prefix {
  IpAddress prefix;
  std::uint8_t length = 96;
  bool operator==(const Nat64Prefix&) const = default;
};

// The well-known names whose synthesised AAAA answers reveal the prefix (RFC 7050).
inline constexpr std::string_view kNat64DiscoveryName = "ipv4only.arpa";

// The prefixes that the AAAA answers for `kNat64DiscoveryName` carry: each answer that holds
// 192.0.0.170 or 192.0.0.171 at one of the RFC 6052 places gives one prefix.
std::vector<Nat64Prefix> learn_nat64_prefixes(std::span<const IpAddress> answers);

bool ipv4_is_public(const IpAddress& address);
// The IPv4 address inside an IPv4-mapped address, one of 64:ff9b::/96, or one of `nat64`.
std::optional<IpAddress> embedded_ipv4(const IpAddress& address, std::span<const Nat64Prefix> nat64 = {});
bool same_home_prefix(const IpAddress& address, const std::optional<IpAddress>& local);
// `local` is the source address this PC would use toward `address`, when known.
bool address_allowed(std::span<const IpAddress> exempt, const IpAddress& address, const std::optional<IpAddress>& local,
                     std::span<const Nat64Prefix> nat64 = {});
// The service's own host when it is a non-public literal or "localhost".
std::vector<IpAddress> service_exempt_addresses(std::string_view base_address);

// The source address the system would pick toward an IPv6 address; none when unknown.
using LocalSourceProbe = std::function<std::optional<IpAddress>(const IpAddress&)>;

// The rule as one preview fetcher holds it, shared read-only by its fetches.
struct PreviewAddressRule {
  std::vector<IpAddress> exempt;
  std::vector<Nat64Prefix> nat64;
  LocalSourceProbe local_source;

  bool address_allowed(const IpAddress& address) const;
  // The scheme and a literal host; a name is judged when it resolves.
  bool url_address_allowed(const Url& url) const;
};

inline constexpr std::size_t kMaxPreviewRedirects = 5;
inline constexpr std::string_view kTroppiRinvii = "troppi rinvii";
inline constexpr std::string_view kRinvioNonPubblico = "rinvio verso un indirizzo che non e pubblico";

// `visited` counts the addresses already requested, the first one included.
std::expected<void, std::string> preview_redirect_policy(const PreviewAddressRule& rule, std::size_t visited,
                                                         const Url& target);

inline constexpr std::string_view kIndirizzoNonValido = "indirizzo non valido";
inline constexpr std::string_view kSoloHttpEHttps = "si scaricano solo indirizzi http e https";

// The address parsed, or one of the two texts above.
std::expected<Url, std::string> check_fetchable_url(std::string_view text);

}  // namespace qv::regole

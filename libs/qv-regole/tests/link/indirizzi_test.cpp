/*
 * Tests which network addresses a link preview may contact. A literal address is judged by its
 * range, by any IPv4 address embedded in it, by the home network's prefix and by a list of exempt
 * addresses; PreviewAddressRule applies the same judgement to the host of a URL, and
 * preview_redirect_policy applies it again to redirect targets. Translation prefixes have to be
 * learned from discovery answers and passed in, since without them a translated private address
 * looks like ordinary IPv6.
 */
#include "qv/regole/link/indirizzi.hpp"

#include <gtest/gtest.h>

namespace qv::regole {
namespace {

// A malformed literal makes value() throw instead of testing the wrong address. The constant below
// calls this during static initialisation, where a throw ends the program before a single test
// runs.
IpAddress ip(std::string_view text) { return IpAddress::parse(text).value(); }

// A translator's own /96 and a /56 prefix in public space, as a network would announce them.
const std::vector<Nat64Prefix> kNat64{{ip("2a01:4f8:64::"), 96}, {ip("2a02:1800:42::"), 56}};

// Every IPv4 and IPv6 range that the special-purpose registries mark not globally reachable,
// with addresses at their edges, and their neighbours outside them.
TEST(AddressAllowed, EveryRegistryRange) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"0.0.0.0", false}, {"0.1.2.3", false}, {"0.255.255.255", false}, {"1.0.0.0", true},
      {"10.0.0.0", false}, {"10.1.2.3", false}, {"10.255.255.255", false}, {"11.0.0.0", true}, {"9.255.255.255", true},
      {"100.63.255.255", true}, {"100.64.0.1", false}, {"100.127.255.255", false}, {"100.128.0.1", true},
      {"127.0.0.1", false}, {"127.255.255.254", false}, {"128.0.0.1", true},
      {"169.253.0.1", true}, {"169.254.1.1", false}, {"169.255.0.1", true},
      {"172.15.255.255", true}, {"172.16.0.0", false}, {"172.31.255.255", false}, {"172.32.0.1", true},
      {"192.0.0.0", false}, {"192.0.0.8", false}, {"192.0.0.9", false}, {"192.0.0.10", false}, {"192.0.0.170", false},
      {"192.0.0.171", false}, {"192.0.0.255", false}, {"192.0.1.1", true},
      {"192.0.2.5", false}, {"192.0.3.1", true}, {"192.88.98.1", true}, {"192.88.99.1", false}, {"192.88.100.1", true},
      {"192.167.255.255", true}, {"192.168.0.1", false}, {"192.168.255.255", false}, {"192.169.0.1", true},
      {"198.17.255.255", true}, {"198.18.0.0", false}, {"198.19.0.1", false}, {"198.20.0.1", true},
      {"198.51.100.7", false}, {"198.51.101.1", true}, {"203.0.113.9", false}, {"203.0.114.1", true},
      {"223.255.255.255", true}, {"224.0.0.1", false}, {"239.255.255.255", false}, {"240.0.0.1", false},
      {"255.255.255.255", false}, {"93.184.216.34", true}, {"8.8.8.8", true},
      {"::", false}, {"::1", false}, {"::45.67.89.10", false}, {"100::1", false}, {"100:0:0:1::1", false},
      {"64:ff9b:1::1", false}, {"1fff:ffff::1", false}, {"fc00::1", false}, {"fdff::1", false}, {"fe80::1", false},
      {"febf::1", false}, {"fec0::1", false}, {"ff02::1", false}, {"5f00::1", false}, {"4000::1", false},
      {"2001::1", false}, {"2001:1::1", false}, {"2001:2::1", false}, {"2001:3::1", false}, {"2001:10::1", false},
      {"2001:20::1", false}, {"2001:1ff:ffff::1", false}, {"2001:200::1", true}, {"2001:db7::1", true},
      {"2001:db8::1", false}, {"2001:db8:ffff::1", false}, {"2001:db9::1", true}, {"2002::1", false},
      {"2002:a00:1::1", false}, {"2003::1", true}, {"2400:1::1", true}, {"2606:4700::1111", true},
      {"3fff::1", false}, {"3fff:fff::1", false}, {"3fff:1000::1", true}, {"3ffe::1", true},
      // IPv4-mapped and well-known translation prefix: the IPv4 address inside decides.
      {"::ffff:10.0.0.1", false}, {"::ffff:127.0.0.1", false}, {"::ffff:45.67.89.10", true}, {"::ffff:0:1", false},
      {"64:ff9b::192.168.1.1", false}, {"64:ff9b::7f00:1", false}, {"64:ff9b::93.184.216.34", true},
      {"64:ff9b:0:0:1::1", false},
      // A learned network-specific prefix: a /96 and a /56 with its "u" octet.
      {"2a01:4f8:64::10.0.0.1", false}, {"2a01:4f8:64::169.254.169.254", false}, {"2a01:4f8:64::93.184.216.34", true},
      {"2a02:1800:42:a:0:1::", false}, {"2a02:1800:42:5d:b8:d822::", true}, {"2a02:1800:43:a:0:1::", true},
  };
  // No exemptions and no home address are given, so the ranges and the embedded address alone
  // decide.
  for (auto [text, allowed] : cases) EXPECT_EQ(address_allowed({}, ip(text), std::nullopt, kNat64), allowed) << text;
  // Without the learned prefixes, the translated private address passes as plain IPv6.
  EXPECT_TRUE(address_allowed({}, ip("2a01:4f8:64::10.0.0.1"), std::nullopt));
}

TEST(AddressAllowed, HomeNetworkAndExemptions) {
  // The home network is taken as the first 56 bits: 3400 and 34ff share the byte 34 and are
  // refused, while 3500 is already a different network.
  const auto home = ip("2a00:1:2:3400::9");
  EXPECT_FALSE(address_allowed({}, ip("2a00:1:2:34ff::1"), home));
  EXPECT_TRUE(address_allowed({}, ip("2a00:1:2:3500::1"), home));
  // All IPv4-mapped addresses begin with the same zero bits, so comparing them by prefix would
  // make every one of them a neighbour. They have to be judged as IPv4 before the home check.
  EXPECT_TRUE(address_allowed({}, ip("::ffff:45.67.89.10"), ip("::ffff:45.67.89.1")));
  // Without a known home address nothing counts as home.
  EXPECT_FALSE(same_home_prefix(ip("2a00:1:2:3400::1"), std::nullopt));
  // A translated public address is the translator's, never the home network's.
  EXPECT_TRUE(address_allowed({}, ip("2a01:4f8:64::93.184.216.34"), ip("2a01:4f8:64::1"), kNat64));

  const std::vector<IpAddress> exempt{ip("127.0.0.1"), ip("::1")};
  EXPECT_TRUE(address_allowed(exempt, ip("127.0.0.1"), std::nullopt));
  EXPECT_TRUE(address_allowed(exempt, ip("::ffff:127.0.0.1"), std::nullopt));
  EXPECT_TRUE(address_allowed(exempt, ip("::1"), std::nullopt));
  EXPECT_FALSE(address_allowed(exempt, ip("127.0.0.2"), std::nullopt));
}

TEST(AddressAllowed, Nat64PrefixesLearnedFromTheDiscoveryAnswers) {
  const std::vector<IpAddress> answers{ip("2a01:4f8:64::c000:aa"), ip("2a01:4f8:64::c000:ab"),
                                       ip("2a02:1800:42:c0:0:aa::"), ip("64:ff9b::c000:aa"), ip("2a03::1")};
  const std::vector<Nat64Prefix> expected{{ip("2a01:4f8:64::"), 96}, {ip("2a02:1800:42::"), 56}};
  EXPECT_EQ(learn_nat64_prefixes(answers), expected);
  // Byte 7 is 0a, byte 8 is skipped, and bytes 9 to 11 are 0, 0 and 1.
  EXPECT_EQ(embedded_ipv4(ip("2a02:1800:42:a:0:1::"), kNat64), ip("10.0.0.1"));
  EXPECT_EQ(embedded_ipv4(ip("::45.67.89.10")), std::nullopt);
}

TEST(AddressAllowed, ServiceExemptions) {
  using V = std::vector<IpAddress>;
  // Exemptions come from the service's own base address, and just where that names an address that
  // would otherwise be refused. "localhost" in any case and with trailing dots stands for both
  // loopback addresses, a mapped address is stored as IPv4, and 0x7f.1 is read as 127.0.0.1. A
  // public address, another host name or unreadable text adds nothing.
  const std::vector<std::pair<std::string_view, V>> cases = {
      {"https://127.0.0.1:8443", V{ip("127.0.0.1")}},
      {"https://localhost.../v1", V{ip("127.0.0.1"), ip("::1")}},
      {"https://LOCALHOST", V{ip("127.0.0.1"), ip("::1")}},
      {"https://[::1]:9", V{ip("::1")}},
      {"https://[::ffff:10.0.0.2]", V{ip("10.0.0.2")}},
      {"https://0x7f.1", V{ip("127.0.0.1")}},
      {"https://93.184.216.34", V{}},
      {"https://servizio.morvane.app", V{}},
      {"non un indirizzo", V{}},
  };
  for (const auto& [base, expected] : cases) EXPECT_EQ(service_exempt_addresses(base), expected) << base;
}

TEST(AddressAllowed, UrlsRedirectsAndFetchableSchemes) {
  PreviewAddressRule rule{service_exempt_addresses("https://127.0.0.1:4430"), {}, [](const IpAddress&) {
                            return std::optional(ip("2a00:1:2:3400::9"));
                          }};
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"https://example.org/", true}, {"http://127.0.0.1:8080/", true}, {"http://127.0.0.2/", false},
      {"http://[::1]/", false}, {"http://2130706434/", false}, {"http://0x0a.1/", false}, {"ftp://example.org/", false},
      {"file:///etc/passwd", false}, {"http://[2a00:1:2:3400::1]/", false}, {"http://[2a00:1:2:3500::1]/", true},
      {"http://10.0.0.1./", false},
  };
  for (auto [text, allowed] : cases) EXPECT_EQ(rule.url_address_allowed(parse_url(text).value()), allowed) << text;

  auto target = parse_url("https://example.org/").value();
  // The fifth redirect is still followed and the sixth is not. The count and the target fail with
  // different messages, so the exact text shows which rule stopped it.
  EXPECT_TRUE(preview_redirect_policy(rule, 5, target));
  EXPECT_EQ(preview_redirect_policy(rule, 6, target), std::unexpected(std::string("troppi rinvii")));
  EXPECT_EQ(preview_redirect_policy(rule, 1, parse_url("http://192.168.1.1/").value()),
            std::unexpected(std::string("rinvio verso un indirizzo che non e pubblico")));

  EXPECT_TRUE(check_fetchable_url("https://example.org/a"));
  EXPECT_EQ(check_fetchable_url("ftp://example.org/").error(), "si scaricano solo indirizzi http e https");
  EXPECT_EQ(check_fetchable_url("file:///x").error(), "si scaricano solo indirizzi http e https");
  EXPECT_EQ(check_fetchable_url("non e un url").error(), "indirizzo non valido");
  EXPECT_EQ(check_fetchable_url("http://").error(), "indirizzo non valido");
}

}  // namespace
}  // namespace qv::regole

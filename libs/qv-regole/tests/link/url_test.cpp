/*
 * Compares the URL parser with an independent WHATWG parser run under Node, over plain addresses
 * and references read against a base. All inputs go out in one file and the answers come back in
 * the same order, one line each, holding the serialised address and its host. Plain addresses also
 * check that preview_domain agrees with that host. A last test fixes host kinds, ports and address
 * text directly, so some coverage remains where Node is missing.
 */
#include "qv/regole/link/url.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "qv/regole/link/anteprima.hpp"
#include "strumenti.hpp"

namespace qv::regole {
namespace {

// Addresses, then references with the base they are read against (after a tab).
const std::vector<std::string> kAddresses = {
    "https://example.org", "HTTPS://Example.ORG:443/a/../b/./c?x=1 2#f g", "http://example.org:80/", "http://a:b@c/",
    "http://user@pass@host/", "http://0x7f.1/", "http://127.1/", "http://2130706433/", "http://0177.0.0.1/",
    "http://1.2.3.4./", "http://1.2.3.256/", "http://0x100000000/", "http://1.2.3.4.5/", "http://a.0x/",
    "http://example.123/", "http://[::1]/", "http://[0:0:0:0:0:0:0:1]:8080", "http://[::ffff:192.168.0.1]/",
    "http://[2001:db8:0:0:1:0:0:1]/", "http://[1:0:0:2::3:0]/", "http://[::1/", "http://[:1]/", "http://[1::2::3]/",
    "http://münchen.de/", "http://xn--mnchen-3ya.de/", "http://EXAMPLE.com./", "http://faß.de/", "http://ᄀ.com/",
    "http://%41.com/", "http://a%2Eb/", "http://a b/", "http://a<b/", "http://xn--a/", "http://\u00ad/", "http://é.",
    "https:\\\\example.org\\a\\b", "http:/example.org/a", "http:example.org", "https://example.org\\x?y#z",
    "http://example.org/%zz/~a/{b}/`c`/^d", "http://example.org/?q='\"<>", "ws://example.org/a", "data:text/plain,hi",
    "javascript:alert(1)", "mailto:someone@example.org", "foo://host/a b?c", "foo://[::1]/", "sc://ñ.com/",
    "  http://example.org/ ", "http://example.org:65535/", "http://example.org:65536/", "http://example.org:0008/",
    "http://:80/", "http:///a", "http://@example.org/", "file:///C:/x", "ftp://example.org:21/", "http://",
    "non un indirizzo", "HTTP://www.www.example.org/", "http://wwwx.example.org/", "https://[::1]:443/",
    "https://example.org/\u00e9?\u00e9#\u00e9",
    "//other.org/x\thttps://example.org/a/b", "/x\thttps://example.org/a/b?q", "x\thttps://example.org/a/b?q",
    "?q2\thttps://example.org/a/b?q", "#f\thttps://example.org/a/b?q", "../../../x\thttps://example.org/a/b",
    "\\\\h\\p\thttps://example.org/a", "HTTP:img.png\thttps://example.org/a/", "http:img.png\thttp://example.org/a/",
    "https:img.png\thttp://example.org/a/", "img.png\tdata:text/plain,x", "#x\tmailto:a@b", "./a/%2e./b\thttps://e.org/c/d",
    "  /p \thttps://e.org/", "\thttps://e.org/a?b#c", "http://[::127.0.0.1]/", "http://[1:2:3:4:5:6:1.2.3.4]/",
    "http://[1:2:3:4:5:6:7:1.2.3.4]/", "http://[::1.2.3.04]/", "http://[1:2::3:4:5:6:7]/", "http://[ffff::]/",
    "http://e.org/%2e%2E/x/.%2E/y", "http://e.org/a/./b/../../c/", "file:///C|/x/../..", "file://localhost/a",
    "file:c:\\x\\y", "http://0x7f.0.0.0x1/", "http://00000000000000000001.2.3/", "http://1.2.3.4.0x/",
    "http://a.b.c.0x1g/", "http://e.org:/x", "http://e.org:8a/", "http://user:p@ss@e.org:81/", "http://a@b@c/d",
    "https://\u00e9xample.\u0441\u043e\u043c/", "http://\u2488.com/", "http://xn--1ug.com/", "http://a\u200db.com/",
    "http://%e2%80%8d.com/", "http://%ef%bc%85.com/", "http://\uff05\uff14\uff11.com/", "http://%zz.com/",
    "mailto:a?b#c d", "sc:\\../", "nonspecial:/.//p", "nonspecial:/..//p", "http://e.org/?%zz&\u00e9=\u00e9",
    "http://e.org/#\u00e9`", "http://[::%31]/", "http://255.255.255.255.255/", "http://4294967296/",
};

struct Peer {
  std::string href;
  std::string host;
  bool failed = false;
};

// The first tab separates the reference from its base, so an entry that starts with a tab is an
// empty reference, which is valid and resolves to the base without its fragment. An unreadable
// base gives nullopt, which matches the other parser's "failure". The base is passed by pointer
// and lives in this function until the parse is done.
std::optional<Url> read(const std::string& line) {
  auto tab = line.find('\t');
  if (tab == std::string::npos) return parse_url(line);
  auto base = parse_url(line.substr(tab + 1));
  if (!base) return std::nullopt;
  return parse_url(line.substr(0, tab), &*base);
}

// Every address and reference reads as an independent WHATWG parser reads it, and the card's
// domain is that parser's host without its leading "www." repetitions.
TEST(WhatwgUrl, AgreesWithAnIndependentParser) {
  // Skipped, not failed, so the suite still passes on machines without Node.
  if (!test::tool_exists(QV_NODE)) GTEST_SKIP() << "node not found";
  test::ScratchFolder folder;
  std::string input;
  // One entry per line; a line break inside an entry would shift all later answers against their
  // inputs.
  for (const auto& line : kAddresses) input += line + "\n";
  auto file = folder.write("urls", as_bytes(input));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  std::istringstream answers(test::run_command(std::string(QV_NODE) + " '" + QV_WHATWG_URL_PEER + "' < '" + file.string() + "' 2>&1"));
#pragma GCC diagnostic pop
  for (const auto& line : kAddresses) {
    std::string answer;
    // Stops the test at the first missing answer, because nothing after it could be matched to the
    // right address.
    ASSERT_TRUE(std::getline(answers, answer)) << "no answer for " << line;
    auto url = read(line);
    if (answer == "failure") {
      // The message is built only when the check fails, that is when there is a URL, so an empty
      // result is not dereferenced here.
      EXPECT_FALSE(url) << line << " -> " << url->href();
      continue;
    }
    ASSERT_TRUE(url) << line << ": " << answer;
    // A serialised URL holds no raw tab, since parsing removes them, so the first tab in the
    // answer is the separator. An address without a host has nothing after it.
    auto tab = answer.find('\t');
    EXPECT_EQ(url->href(), answer.substr(0, tab)) << line;
    // A view into the answer, which therefore must not change before the end of this round.
    std::string_view host = std::string_view(answer).substr(tab + 1);
    EXPECT_EQ(url->host_text(), host) << line;
    if (line.find('\t') == std::string::npos) {
      while (host.starts_with("www.")) host.remove_prefix(4);
      EXPECT_EQ(preview_domain(line), host) << line;
    }
  }
}

TEST(WhatwgUrl, HostKindsAndAddresses) {
  // In the short form the last number fills all the remaining bytes, so 0x7f.1 is 127.0.0.1.
  auto v4 = parse_url("http://0x7f.1/").value();
  EXPECT_EQ(v4.host->kind, UrlHost::Kind::Ipv4);
  EXPECT_EQ(v4.host->ip, IpAddress::parse("127.0.0.1"));
  auto v6 = parse_url("http://[::ffff:1.2.3.4]:81/").value();
  // A mapped address stays IPv6 at this level; reducing it to IPv4 is left to the address rules.
  EXPECT_EQ(v6.host->kind, UrlHost::Kind::Ipv6);
  EXPECT_EQ(v6.host->ip, IpAddress::parse("::ffff:1.2.3.4"));
  EXPECT_EQ(v6.port_or_default(), 81);
  // No port is written, so the one that belongs to the scheme is returned.
  EXPECT_EQ(parse_url("https://a.it").value().port_or_default(), 443);
  EXPECT_EQ(parse_url("http://münchen.de/").value().host->kind, UrlHost::Kind::Domain);
  EXPECT_EQ(IpAddress::parse("2001:db8::1")->text(), "2001:db8::1");
  EXPECT_EQ(IpAddress::parse("10.0.0.7")->text(), "10.0.0.7");
  // The address parser takes full notation only. Short forms such as 127.1 are understood by the
  // URL host parser, so text that may hold them has to go through parse_url.
  EXPECT_FALSE(IpAddress::parse("127.1"));
}

}  // namespace
}  // namespace qv::regole

/*
 * Tests how web links are found in free text and how their parts are read. find_web_links yields
 * positions, which a helper turns back into text for comparison; split_web_url and the host rules
 * then take addresses apart without a full URL parser. Because those host rules are a shortcut,
 * the last test compares them with a separate WHATWG parser run under Node, and is skipped where
 * Node is not installed.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "qv/regole/link/link.hpp"
#include "strumenti.hpp"

namespace qv::regole {
namespace {

// A link is a pair of byte offsets into the text, with the end exclusive. Copying the pieces keeps
// the results independent of the caller's string.
std::vector<std::string> links_of(std::string_view text) {
  std::vector<std::string> out;
  for (auto link : find_web_links(text)) out.emplace_back(text.substr(link.start, link.end - link.start));
  return out;
}

using Links = std::vector<std::string>;

TEST(FindWebLinks, BreakersTrailingPunctuationAndLengths) {
  const std::string long_body(2000 - 8, 'a');
  const std::vector<std::pair<std::string, Links>> cases = {
      {"vedi https://example.org/a.", {"https://example.org/a"}},
      {"(https://example.org/a)", {"https://example.org/a"}},
      {"https://a.it/x, e poi", {"https://a.it/x"}},
      {"https://a.it/x,y z", {"https://a.it/x,y"}},
      {"\"https://a.it/\u00bb\"]).", {"https://a.it/"}},
      {"HTTPS://example.org", {}},
      {"https:// example.org", {}},
      {"https://abc", {"https://abc"}},
      {"https://a", {"https://a"}},
      {"http://a", {}},
      {"http://ab", {"http://ab"}},
      {"https://a\u200bb.it", {"https://a"}},
      {"https://a.it\u00a0b https://c.it\u3000", {"https://a.it", "https://c.it"}},
      {"https://a.it\u2028x\thttp://b.it\u0085", {"https://a.it", "http://b.it"}},
      {"xhttps://a.it", {"https://a.it"}},
      {"https://" + long_body, {"https://" + long_body}},
      {"https://" + long_body + "b https://c.it", {"https://c.it"}},
      {"https://https://x.it", {"https://https://x.it"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(links_of(text), expected) << text.substr(0, 60);
  EXPECT_EQ(first_web_link("testo http://a.it/b e https://c.it"), "http://a.it/b");
  EXPECT_EQ(first_web_link("nessun link"), std::nullopt);
}

TEST(FindWebLinks, CountsUtf16Units) {
  // Four astral characters after "https://" are 8 + 8 = 16 units; one is 8 + 2 = 10.
  EXPECT_EQ(links_of("https://\U0001F600"), Links{"https://\U0001F600"});
  // The emoji counts as two units: 8 + 1991 + 2 is 2001, one too many, while 1990 letters make
  // exactly 2000. Counting bytes would refuse the second as well, at 2002.
  EXPECT_EQ(links_of("https://" + std::string(1991, 'a') + "\U0001F600"), Links{});
  EXPECT_EQ(links_of("https://" + std::string(1990, 'a') + "\U0001F600").size(), 1u);
}

TEST(IsOwnWebLink, InviteAndGroupPathsOnTheOwnHost) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://l.morvane.app/i", true},
      {"https://L.Morvane.App/g", true},
      {"http://www.l.morvane.app/i/x", true},
      {"https://l.morvane.app/g?x=1", true},
      {"https://l.morvane.app/i#frammento", true},
      {"https://l.morvane.app:443/i", false},
      {"https://chi@l.morvane.app/i", false},
      {"HTTPS://l.morvane.app/i", false},
      {"https://l.morvane.app/invito", false},
      {"https://l.morvane.app/", false},
      {"https://altro.app/i", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_own_web_link(text), expected) << text;
}

TEST(SplitWebUrl, AuthorityHostAndPort) {
  auto parts = split_web_url("https://user:pw@[2001:db8::1]:8443/path");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->authority, "user:pw@[2001:db8::1]:8443");
  // The brackets stay part of the host, so the colons inside them are not taken for the start of a
  // port.
  EXPECT_EQ(parts->host, "[2001:db8::1]");
  EXPECT_EQ(parts->port, "8443");
  EXPECT_FALSE(parts->backslash_after_authority);

  // The user part ends at the last "@", which leaves example.org as the host. A bracket that is
  // not closed, or is followed by other text, still splits but gives an empty host, so callers
  // must check the host and not just the result. A backslash ends the authority as a slash does
  // and is reported.
  const std::vector<std::tuple<std::string, std::string, std::string, bool>> cases = {
      {"http://a@b@example.org:80\\x", "example.org", "80", true},
      {"https://[::1", "", "", false},
      {"https://[::1]x", "", "", false},
      {"https://[::1]", "[::1]", "", false},
      {"https://example.org?q", "example.org", "", false},
      {"https://host:", "host", "", false},
  };
  for (const auto& [text, host, port, backslash] : cases) {
    auto split = split_web_url(text);
    ASSERT_TRUE(split) << text;
    EXPECT_EQ(split->host, host) << text;
    EXPECT_EQ(split->port, port) << text;
    EXPECT_EQ(split->backslash_after_authority, backslash) << text;
  }
  EXPECT_FALSE(split_web_url("ftp://example.org"));
  EXPECT_EQ(host_after_scheme("ftp://Chi@Host:1/x"), "Chi@Host:1");
  EXPECT_EQ(host_after_scheme("mailto:a@b"), std::nullopt);
  EXPECT_EQ(host_after_scheme("https://"), "");
}

// These go to the other parser one per line, so an entry must not contain a line break.
const std::vector<std::string> kHosts = {
    "1.2.3.4", "0.10.200.255", "01.2.3.4", "1.2.3", "1.2.3.256", "1.2.3.4.5", "1.2.3.4.", "example.com",
    "example.123", "0x7f.1", "a.0X1F", "a.0x", "a.0xg", "foo.09", "192.168.0.1.", "255.255.255.255",
    "0", "0x", "a.b", "a1", "1a", "example.com.", "4294967295", "4294967296", "1.", "xn--nxasmq6b.com",
};

TEST(HostRules, Tables) {
  // The last label decides, after one final dot is dropped: digits alone, or "0x" with hex digits
  // or nothing behind it. In "a.." the label left over is empty and does not count.
  for (std::string_view host : {"1.2.3.4", "example.123", "a.0X1F", "0x", "1.2.3.4.", "a.0x"})
    EXPECT_TRUE(host_ends_in_number(host)) << host;
  for (std::string_view host : {"example.com", "a.0xg", "1a", ".", "", "a.b.", "a..", ".."})
    EXPECT_FALSE(host_ends_in_number(host)) << host;
  // Stricter than the rule above: four decimal parts up to 255, with no leading zeros and no final
  // dot.
  for (std::string_view host : {"0.10.200.255", "1.2.3.4", "255.255.255.255"}) EXPECT_TRUE(is_dotted_ipv4(host)) << host;
  for (std::string_view host : {"01.2.3.4", "1.2.3", "1.2.3.256", "1.2.3.4.5", "1.2.3.4.", "a.b.c.d", "1..2.3", "1.2.3.0000"})
    EXPECT_FALSE(is_dotted_ipv4(host)) << host;
}

// An independent WHATWG parser reads a host that ends in a number as an IPv4 address (or
// fails), and serialises a dotted IPv4 address exactly as it was written.
TEST(HostRules, AgreeWithAnIndependentWhatwgParser) {
  if (!test::tool_exists(QV_NODE)) GTEST_SKIP() << "node not found";
  test::ScratchFolder folder;
  std::string input;
  for (const auto& host : kHosts) input += host + "\n";
  auto file = folder.write("hosts", as_bytes(input));
  // GCC 12 -O2 falsely reports this string join out of bounds (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  std::istringstream answers(test::run_command(std::string(QV_NODE) + " '" + QV_WHATWG_HOST_PEER + "' < '" + file.string() + "' 2>&1"));
#pragma GCC diagnostic pop
  // Answers are matched to hosts by position alone, so both must stay in the same order. Error
  // output is merged into the same stream, so a script that breaks shows up in the failure
  // message.
  for (const auto& host : kHosts) {
    std::string answer;
    ASSERT_TRUE(std::getline(answers, answer)) << "no answer for " << host;
    bool read_as_number = answer == "failure" || answer.starts_with("ipv4 ");
    EXPECT_EQ(host_ends_in_number(host), read_as_number) << host << ": " << answer;
    EXPECT_EQ(is_dotted_ipv4(host), answer == "ipv4 " + host) << host << ": " << answer;
  }
}

}  // namespace
}  // namespace qv::regole

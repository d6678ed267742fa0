#include <gtest/gtest.h>

#include "qv/regole/ice/file_diretti.hpp"

namespace qv::regole {
namespace {

IndirizzoIp ip(std::string_view text) { return *parse_ip_address(text); }

TEST(DirectFileAddressAllowed, Table) {
  const auto v4 = ip("192.168.1.2");
  const auto v6 = ip("2001:db8::2");
  const std::vector<std::tuple<std::string, std::uint16_t, IndirizzoIp, bool>> cases = {
      {"10.0.0.1", 5000, v4, true},        {"203.0.113.5", 5000, v4, true},    {"10.0.0.1", 1023, v4, false},
      {"169.254.10.1", 5000, v4, false},   {"224.0.0.1", 5000, v4, false},     {"0.1.2.3", 5000, v4, false},
      {"255.255.255.255", 5000, v4, false}, {"240.0.0.1", 5000, v4, false},    {"127.0.0.1", 5000, v4, false},
      {"127.0.0.2", 5000, ip("127.0.0.1"), true}, {"10.0.0.1", 5000, ip("127.0.0.1"), false},
      {"2001:db8::1", 5000, v6, true},     {"fd00::1", 5000, v6, true},        {"fe80::1", 5000, v6, false},
      {"ff02::1", 5000, v6, false},        {"::", 5000, v6, false},            {"::ffff:192.0.2.1", 5000, v6, false},
      {"2001:db8::1", 5000, v4, false},    {"10.0.0.1", 5000, v6, false},      {"::1", 5000, ip("::1"), true},
  };
  for (const auto& [address, port, reference, expected] : cases)
    EXPECT_EQ(direct_file_address_allowed(ip(address), port, reference), expected) << address;
}

TEST(CheckDirectFileCandidate, CanonicalShortForm) {
  const auto v4 = ip("192.168.1.2");
  auto accepted = check_direct_file_candidate(" A=Candidate:a+/1 1 UDP 2122260223 10.0.0.7 50000 typ HOST generation 0 ", v4);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->testo, "a=candidate:a+/1 1 udp 2122260223 10.0.0.7 50000 typ host");
  EXPECT_FALSE(accepted->riflesso);
  EXPECT_EQ(accepted->porta, 50000);
  auto v6 = check_direct_file_candidate("a=candidate:1 1 udp 1 2001:0db8:0:0:0:0:0:0001 50000 typ srflx", ip("2001:db8::2"));
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->testo, "a=candidate:1 1 udp 1 2001:db8::1 50000 typ srflx");
  EXPECT_TRUE(v6->riflesso);

  for (std::string_view refused : {
           "a=candidate:1 1 tcp 1 10.0.0.7 50000 typ host",
           "a=candidate:1 2 udp 1 10.0.0.7 50000 typ host",
           "a=candidate:1 1 udp 1 10.0.0.7 50000 typ relay",
           "a=candidate:1 1 udp 1 10.0.0.7 50000 typ prflx",
           "a=candidate:1 1 udp 1 10.0.0.7 50000 typ",
           "a=candidate:123456789012345678901234567890123 1 udp 1 10.0.0.7 50000 typ host",
           "a=candidate:a-b 1 udp 1 10.0.0.7 50000 typ host",
           "a=candidate:1 1 udp 1 10.0.0.7 1023 typ host",
           "a=candidate:1 1 udp 4294967296 10.0.0.7 50000 typ host",
           "a=candidate:1 1 udp 1 10.0.0.7 65536 typ host",
           "a=candidate:1 1 udp 1 host.local 50000 typ host",
           "a=candidate:1 1 udp 1 10.0.0.7 50000 xyz host",
           "candidate:1 1 udp 1 10.0.0.7 50000 typ host",
       })
    EXPECT_FALSE(check_direct_file_candidate(refused, v4)) << refused;
}

TEST(FilterDirectFileCandidates, KeepsAtMostEightOfEachKindOncePerAddress) {
  std::string description = "v=0\r\n";
  for (int i = 1; i <= 9; ++i) description += "a=candidate:h" + std::to_string(i) + " 1 udp 1 10.0.0." + std::to_string(i) + " 5000 typ host\r\n";
  description += "a=candidate:s0 1 udp 1 10.0.0.1 5000 typ srflx\r\n";
  for (int i = 1; i <= 8; ++i) description += "a=candidate:s" + std::to_string(i) + " 1 udp 1 203.0.113." + std::to_string(i) + " 5000 typ srflx\r\n";
  description += "a=candidate:x 1 udp 1 2001:db8::1 5000 typ host\r\n  a=mid:0\na=candidate:last 1 udp 1 203.0.113.200 6000 typ srflx";
  std::string expected = "v=0\r\n";
  for (int i = 1; i <= 8; ++i) expected += "a=candidate:h" + std::to_string(i) + " 1 udp 1 10.0.0." + std::to_string(i) + " 5000 typ host\r\n";
  for (int i = 1; i <= 8; ++i) expected += "a=candidate:s" + std::to_string(i) + " 1 udp 1 203.0.113." + std::to_string(i) + " 5000 typ srflx\r\n";
  expected += "  a=mid:0\n";
  EXPECT_EQ(filter_direct_file_candidates(description, ip("192.168.1.2")), expected);
  EXPECT_EQ(filter_direct_file_candidates("a=candidate:1 1 udp 1 10.0.0.1 5000 typ host", ip("10.0.0.9")),
            "a=candidate:1 1 udp 1 10.0.0.1 5000 typ host");
}

TEST(IpAddressText, ShortestForms) {
  EXPECT_EQ(ip("2001:db8:0:0:1:0:0:1").text(), "2001:db8::1:0:0:1");
  EXPECT_EQ(ip("2001:db8:0:1:1:1:1:1").text(), "2001:db8:0:1:1:1:1:1");
  EXPECT_EQ(ip("::1").text(), "::1");
  EXPECT_EQ(ip("fe80::").text(), "fe80::");
  EXPECT_EQ(ip("::1.2.3.4").text(), "::102:304");
  EXPECT_FALSE(parse_ip_address("01.2.3.4"));
}

}  // namespace
}  // namespace qv::regole

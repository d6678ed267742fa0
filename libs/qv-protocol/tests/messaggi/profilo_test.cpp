/*
 * Checks how a received profile name is merged into the local profile. Each case hands
 * merge_profile_name a local and a received record, and gets back either nothing, meaning no
 * change, or the whole record to keep. The version decides first and, on a tie, the name that
 * sorts later. The second test follows the flag that marks a shortened name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qv/protocol/messaggi/profilo.hpp"

namespace qv::protocol {
namespace {

TEST(MergeProfileName, VersionsAndNamesDecide) {
  // The 2 and the device list are markers: received records carry 0 and no list, so the checks
  // show which side a member came from.
  Profilo local{5, "Bruno", std::nullopt, 2, std::nullopt, std::vector<std::string>{"mac"}, false};
  auto received = [](std::uint64_t versione, std::optional<std::string> nome) {
    return Profilo{versione, std::move(nome), std::nullopt, 0, std::nullopt, std::nullopt, false};
  };
  struct Case {
    const char* name;
    Profilo local;
    Profilo received;
    std::optional<std::string> nome;
    std::uint64_t versione;
  };
  Profilo unnamed = local;
  unnamed.nome_mostrato.reset();
  // A tie won by the received name raises the version by one, 5 to 6; this value has no successor
  // and must stay put.
  Profilo at_max = local;
  at_max.versione = UINT64_MAX;
  const Case cases[] = {
      {"newer version wins", local, received(9, "  Anna\u200b "), "Anna", 9},
      {"older version changes nothing", local, received(4, "Zoe"), std::nullopt, 0},
      {"equal version, later name wins", local, received(5, "Carla"), "Carla", 6},
      {"equal version, earlier name changes nothing", local, received(5, "Anna"), std::nullopt, 0},
      {"equal version, same name changes nothing", local, received(5, "Bruno"), std::nullopt, 0},
      {"equal version, local without a name", unnamed, received(5, "Anna"), "Anna", 6},
      {"version stays at the largest value", at_max, received(UINT64_MAX, "Zeno"), "Zeno", UINT64_MAX},
      {"name that cleans to nothing", local, received(9, "\u200b \u200b"), std::nullopt, 0},
      {"no name", local, received(9, std::nullopt), std::nullopt, 0},
      {"reserved name", local, received(9, "sconosciuto.1234"), std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto merged = merge_profile_name(c.local, c.received);
    if (!c.nome) {
      EXPECT_FALSE(merged);
      continue;
    }
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->nome_mostrato, c.nome);
    EXPECT_EQ(merged->versione, c.versione);
    EXPECT_EQ(merged->foto_versione, c.local.foto_versione);
    EXPECT_FALSE(merged->tipi_dispositivi);
  }
}

TEST(MergeProfileName, ANameCutWhenSetStaysMarkedCut) {
  // Local is marked cut, so a false flag in the result can only come from the received name: 60
  // letters are cut to 40 and marked, while 40 stay unmarked unless they arrived marked.
  const Profilo local{5, std::string(40, 'l'), std::nullopt, 0, std::nullopt, std::nullopt, true};
  struct Case {
    const char* name;
    std::string nome;
    bool cut_when_set;
    bool cut;
  };
  const Case cases[] = {
      {"cut on the device that set it", std::string(40, 'a'), true, true},
      {"longer than the display form", std::string(60, 'a'), false, true},
      {"whole at the limit", std::string(40, 'a'), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto merged = merge_profile_name(local, Profilo{9, c.nome, std::nullopt, 0, std::nullopt, std::nullopt, c.cut_when_set});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->nome_mostrato, std::string(40, 'a'));
    EXPECT_EQ(merged->nome_tagliato, c.cut);
  }
}

}  // namespace
}  // namespace qv::protocol

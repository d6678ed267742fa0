/*
 * Checks what a newly created group contains, how it is loaded from and deleted from its
 * participant's storage, and how strictly the rules record is parsed. create_mls_group also stores
 * the group, which is why a load can find it without a separate save.
 */
#include "gruppi/mls/gruppo.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "prova_mls.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "gruppi/mls/regole.hpp"
#include "qv/mls/key_package.hpp"

namespace qv::client::gruppi::mls {
namespace {

// Borrows the extension's bytes, so the view is valid only as long as the extension is.
std::string_view text_of(const qv::mls::Extension& e) { return as_text(e.extension_data); }

TEST(MlsGroup, CreationWritesAdministratorsAndRules) {
  // The quotes and the backslash in the label would break the JSON list if it were written
  // unescaped.
  auto p = prova::participant("anna \"la\" \\ prima");
  for (const bool only_admins : {false, true}) {
    auto h = create_mls_group(*p, only_admins);
    ASSERT_TRUE(h) << h.error().text();
    const auto& ext = h->group.extensions();
    // Without the restriction the rules extension is left out altogether, not written with the
    // value false.
    ASSERT_EQ(ext.size(), only_admins ? 2u : 1u);
    EXPECT_EQ(ext[0].extension_type, kAdminsExtension);
    EXPECT_EQ(text_of(ext[0]), R"(["anna \"la\" \\ prima"])");
    auto admins = protocol::json::from_json<std::vector<std::string>>(text_of(ext[0]));
    ASSERT_TRUE(admins);
    EXPECT_EQ(*admins, std::vector<std::string>{p->identity().label});
    if (only_admins) {
      EXPECT_EQ(ext[1].extension_type, kRulesExtension);
      EXPECT_EQ(text_of(ext[1]), R"({"aggiungono_solo_amministratori":true})");
    }
  }
}

TEST(MlsGroup, ANewGroup) {
  auto p = prova::participant("anna");
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  auto a = create_mls_group(*p, false).value();
  auto b = create_mls_group(*p, false).value();
  EXPECT_EQ(a.group.epoch(), 0u);
  EXPECT_EQ(a.group.members().size(), 1u);
  EXPECT_EQ(a.group.state().context.cipher_suite, 0x0001);
  EXPECT_EQ(a.group.group_id().size(), 16u);
  // The same participant made both groups, so the identifier does not follow from the creator.
  EXPECT_FALSE(std::ranges::equal(a.group.group_id(), b.group.group_id()));
  EXPECT_FALSE(a.inviter || a.remover);
  const auto& leaf = *a.group.members()[0].leaf;
  EXPECT_EQ(leaf.capabilities.extensions, (std::vector<std::uint16_t>{0xF101, 0xF102}));
  EXPECT_EQ(leaf.capabilities.cipher_suites, std::vector<std::uint16_t>{0x0001});
  const auto& life = std::get<qv::mls::KeyPackageSource>(leaf.source).lifetime;
  // The lifetime starts 3600 seconds, one hour, before creation and ends 7,257,600 seconds, 84
  // days, after it. The tolerance of 5 seconds covers the time between reading the clock above and
  // making the leaf.
  EXPECT_NEAR(static_cast<double>(life.not_before), static_cast<double>(before - 3600), 5);
  EXPECT_NEAR(static_cast<double>(life.not_after), static_cast<double>(before + 7'257'600), 5);
  const auto config = a.group.state().config;
  EXPECT_TRUE(config.private_only);
  EXPECT_EQ(config.padding_size, 512u);
}

TEST(MlsGroup, LoadAndForget) {
  auto p = prova::participant("anna");
  // A group that is not stored is a successful answer holding nothing, so the outer result and the
  // inner optional must be checked separately.
  EXPECT_FALSE(mls_group_load(*p, to_bytes("mai creato")).value());
  auto created = create_mls_group(*p, true).value();
  const Bytes id(created.group.group_id().begin(), created.group.group_id().end());
  auto loaded = mls_group_load(*p, id).value();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->group.epoch(), created.group.epoch());
  EXPECT_EQ(loaded->group.members().size(), 1u);
  EXPECT_EQ(loaded->group.extensions(), created.group.extensions());
  EXPECT_TRUE(loaded->labels_by_device.empty());
  // The answer tells whether there was something to delete: true the first time, false the second,
  // and neither call is an error.
  EXPECT_TRUE(mls_group_forget(*p, id).value());
  EXPECT_FALSE(mls_group_forget(*p, id).value());
  EXPECT_FALSE(mls_group_load(*p, id).value());
}

// An empty value means the text must be refused, which differs from a rule read as false. Unknown
// keys are skipped even when nested, but a repeated key is refused instead of letting the first or
// last one win.
TEST(MlsGroup, RulesRecordReadsStrictly) {
  const struct {
    std::string_view text;
    std::optional<bool> value;
  } cases[] = {
      {R"({"aggiungono_solo_amministratori":true})", true},
      {R"([false])", false},
      {R"({"aggiungono_solo_amministratori":true,"altro":{"x":[1]}})", true},
      {R"({"aggiungono_solo_amministratori":true,"aggiungono_solo_amministratori":false})", std::nullopt},
      {R"({"aggiungono_solo_amministratori":null})", std::nullopt},
      {R"({"aggiungono_solo_amministratori":true} x)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = protocol::json::from_json<Regole>(c.text);
    EXPECT_EQ(r.has_value(), c.value.has_value()) << c.text;
    if (r && c.value) {
      EXPECT_EQ(r->aggiungono_solo_amministratori, *c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace qv::client::gruppi::mls

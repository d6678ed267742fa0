/*
 * Exercises the readers that turn a group's context extensions into rights: 0xF101 holds a JSON
 * list of administrator labels that may also carry the marker "#niente-schermate", and 0xF102
 * holds the rule on who adds people. The fixture builds a real two-member group; its tests rewrite
 * the extensions by commit and read them back through the free functions, so the stored bytes are
 * covered as well as the decisions. Rights kept on the handle in held_rights take precedence over
 * the context. The KeyPackage test at the end needs no group and works on encoded messages.
 */
#include "gruppi/mls/diritti.hpp"

#include <gtest/gtest.h>

#include "prova_mls.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "qv/mls/key_package.hpp"
#include "qv/mls/tls.hpp"

namespace qv::client::gruppi::mls {
namespace {

// A group of anna and bruno whose context extensions are set as given.
struct Rights : ::testing::Test {
  std::unique_ptr<Participant> anna = prova::participant("anna");
  std::unique_ptr<Participant> bruno = prova::participant("bruno");
  // Must stay below anna: members are initialised in declaration order and this initialiser
  // dereferences her.
  GroupHandle group = create_mls_group(*anna, false).value();

  // The add is only staged until merge, so without the merge the group would still hold anna
  // alone. bruno does not join from the Welcome here; he exists as leaf 1 in anna's view.
  void SetUp() override {
    const qv::mls::KeyPackage kps[] = {new_key_package(*bruno).value()};
    auto added = group.group.add_members(kps, std::nullopt).value();
    ASSERT_TRUE(group.group.merge(std::move(added.staged)));
  }

  // Replaces the whole extension list instead of adding to it, so set({}) also drops the
  // administrators written at creation, and a case inherits nothing from the one before.
  void set(std::vector<qv::mls::Extension> extensions) {
    auto commit = group.group.set_extensions(std::move(extensions)).value();
    ASSERT_TRUE(group.group.merge(std::move(commit.staged)));
  }
  // Takes the JSON as raw text, so a case can also hold malformed content.
  static qv::mls::Extension ext(std::uint16_t type, std::string_view json) { return {type, to_bytes(json)}; }
};

TEST_F(Rights, AdministratorsAsTheContextWritesThem) {
  const struct {
    const char* name;
    std::vector<qv::mls::Extension> extensions;
    std::vector<std::string> admins;
    bool niente_schermate;
    bool bruno_admin;
  } cases[] = {
      {"no extension", {}, {}, false, true},
      {"only the marker", {ext(0xF101, R"(["#niente-schermate"])")}, {}, true, true},
      {"anna", {ext(0xF101, R"(["anna"])")}, {"anna"}, false, false},
      {"trailing blanks", {ext(0xF101, "[\"anna\"] \n\t")}, {"anna"}, false, false},
      {"trailing byte", {ext(0xF101, R"(["anna"]x)")}, {}, false, true},
      {"not strings", {ext(0xF101, R"([1])")}, {}, false, true},
      // A listed administrator who is gone: nobody knows how, so nobody inherits.
      {"gone", {ext(0xF101, R"(["carla"])")}, {"carla"}, false, false},
  };
  for (const auto& c : cases) {
    set(c.extensions);
    EXPECT_EQ(group_admins(group), c.admins) << c.name;
    EXPECT_EQ(group_niente_schermate(group), c.niente_schermate) << c.name;
    EXPECT_EQ(is_group_admin(group, "bruno"), c.bruno_admin) << c.name;
    // The marker shares the list with the labels but must not pass for a member, even where an
    // empty list lets bruno through.
    EXPECT_FALSE(is_group_admin(group, "#niente-schermate")) << c.name;
  }
  // Those who left by their own commit or an administrator's hand their rights on.
  group.held_rights = HeldRights{{"carla"}, false, {"carla"}};
  // The context still lists only carla from the last case. Naming her in the third field too
  // leaves no administrator in place, so bruno is accepted where the "gone" case refused him.
  EXPECT_TRUE(is_group_admin(group, "bruno"));
}

// The held rights contradict the context on both points, anna against bruno and true against
// false, so a reader that used the wrong source would fail.
TEST_F(Rights, HeldRightsWinOverTheContext) {
  set({ext(0xF101, R"(["bruno"])"), ext(0xF102, R"({"aggiungono_solo_amministratori":false})")});
  EXPECT_TRUE(is_group_admin(group, "bruno"));
  group.held_rights = HeldRights{{"anna"}, true, {}};
  EXPECT_FALSE(is_group_admin(group, "bruno"));
  EXPECT_TRUE(is_group_admin(group, "anna"));
  EXPECT_TRUE(regole_of_group(group));
  // This reader reports what the context says and ignores held_rights, hence bruno although anna
  // holds the rights.
  EXPECT_EQ(admins_extension_entries(group), std::vector<std::string>{"bruno"});
}

// A record that is incomplete, null-valued or followed by a stray byte reads as the rule being
// off, not as an error. The array form gives the field by position, so [true] equals the named
// form, and unknown keys such as "altro" are skipped.
TEST_F(Rights, RulesRead) {
  const struct {
    std::string_view json;
    bool on;
  } cases[] = {
      {R"({"aggiungono_solo_amministratori":true})", true},
      {R"([true])", true},
      {R"({"altro":1,"aggiungono_solo_amministratori":true})", true},
      {R"({"aggiungono_solo_amministratori":null})", false},
      {R"({})", false},
      {R"({"aggiungono_solo_amministratori":true}!)", false},
  };
  for (const auto& c : cases) {
    set({ext(0xF102, c.json)});
    EXPECT_EQ(regole_of_group(group), c.on) << c.json;
  }
}

TEST_F(Rights, NienteSchermate) {
  set({});
  EXPECT_EQ(commit_group_niente_schermate(group, *anna, true).error().kind,
            GroupLayerError::Kind::SchermateSenzaAmministratori);
  // Turning the marker off needs no administrator. It commits even though nothing was set, and
  // leaves an empty list in 0xF101.
  ASSERT_TRUE(commit_group_niente_schermate(group, *anna, false));
  EXPECT_EQ(as_text(qv::mls::find_extension(group.group.extensions(), 0xF101)->extension_data), "[]");

  set({ext(0xF101, R"(["anna"])"), ext(0xF102, R"({"aggiungono_solo_amministratori":true})")});
  const auto epoch = group.group.epoch();
  group.labels_by_device.clear();
  auto bruno_view = GroupHandle(group.group);
  // The handle still wraps anna's group; the refusal follows from passing bruno as the participant
  // while only anna is listed.
  EXPECT_EQ(commit_group_niente_schermate(bruno_view, *bruno, true).error().kind,
            GroupLayerError::Kind::SoloAmministratoriSchermate);
  // Asking twice makes two commits, so the epoch rises by two, yet the marker is listed once and
  // after the labels.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(commit_group_niente_schermate(group, *anna, true));
  EXPECT_EQ(group.group.epoch(), epoch + 2);
  EXPECT_EQ(group_admin_entries(group), (std::vector<std::string>{"anna", "#niente-schermate"}));
  const auto* required = qv::mls::find_extension(group.group.extensions(), qv::mls::extension_type::kRequiredCapabilities);
  ASSERT_TRUE(required);
  // Both extension types in the context end up among the required capabilities, although set() had
  // put in no such extension.
  EXPECT_EQ(qv::mls::tls::decode<qv::mls::RequiredCapabilities>(required->extension_data)->extension_types,
            (std::vector<std::uint16_t>{0xF101, 0xF102}));
  // The rules stay, before the new required capabilities and the administrators.
  EXPECT_EQ(group.group.extensions().front().extension_type, 0xF102);
  // Turning it off takes out the marker alone and keeps the administrators.
  ASSERT_TRUE(commit_group_niente_schermate(group, *anna, false));
  EXPECT_EQ(group_admin_entries(group), std::vector<std::string>{"anna"});
  // Loading from anna's storage gives the epoch held in memory, so the commit was saved as well as
  // merged.
  EXPECT_TRUE(mls_group_load(*anna, group.group.group_id()).value()->group.epoch() == group.group.epoch());
}

TEST_F(Rights, Members) {
  const auto members = group_members(group);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0], anna->identity());
  EXPECT_EQ(members[1], bruno->identity());
  EXPECT_EQ(group_leaves(group)[1].signature_key, bruno->signer().public_key);
  EXPECT_TRUE(group_archive_members(group).empty());
  EXPECT_EQ(own_member_position(group), 0u);
  EXPECT_EQ(group_mls_id(group).size(), 16u);

  // A removed leaf leaves a blank: positions count occupied leaves only.
  auto carla = prova::participant("carla");
  const qv::mls::KeyPackage kps[] = {new_key_package(*carla).value()};
  auto added = group.group.add_members(kps, std::nullopt).value();
  ASSERT_TRUE(group.group.merge(std::move(added.staged)));
  // The leaves are anna 0, bruno 1 and carla 2. Once leaf 1 is blank carla keeps leaf 2 but is
  // read at position 1, so a position must not be used as a leaf index.
  const std::uint32_t bruno_leaf[] = {1};
  auto removed = group.group.remove_members(bruno_leaf).value();
  ASSERT_TRUE(group.group.merge(std::move(removed.staged)));
  EXPECT_EQ(group_members(group).size(), 2u);
  EXPECT_EQ(group_members(group)[1], carla->identity());
}

// The credential is not a member record, so reading the member fails, while the question about
// capabilities is still answered. Bytes that are no message at all give a plain false instead of
// an error.
TEST(KeyPackageReaders, CapabilitiesAnswerWithoutTheCredential) {
  auto p = prova::participant("anna");
  qv::mls::KeyPackageOptions options;
  options.extensions = {0xF102};
  auto odd = qv::mls::make_key_package(qv::mls::BasicCredential{to_bytes("non json")}, p->signer().private_key, options)
                 .value();
  const auto bytes = qv::mls::tls::encode(qv::mls::MlsMessage{1, odd.key_package}).value();
  EXPECT_EQ(key_package_member(bytes, *p).error().kind, GroupLayerError::Kind::CredenzialeIlleggibile);
  EXPECT_TRUE(key_package_supports_regole(bytes, *p));
  EXPECT_FALSE(key_package_supports_regole(as_bytes("x"), *p));
  const auto good = new_key_package_message(*p).value();
  EXPECT_EQ(key_package_member_record(good, *p).value(), p->identity());
}

}  // namespace
}  // namespace qv::client::gruppi::mls

// A group of three driven by a script of steps: members commit, propose, send, store and
// forge commits with the proposals the input gives, and the others process, stage and merge
// what arrives. Whatever one member's code commits, every other member must follow to the
// same epoch, and only members that were in the tree may be reported removed.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "qv/mls/mls_group.hpp"
#include "qv/mls/protection.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::mls;

// Count is no step but the modulus for the input's byte, so it stays last: 7 gives Send and 8
// gives Reload. Reordering the others changes what saved scripts do.
enum class Kind : std::uint8_t { Commit, Propose, Send, Reload, Forge, Count };

struct Step {
  std::uint8_t actor = 0;
  std::uint8_t kind = 0;
  std::vector<ProposalOrRef> proposals;
  QV_TLS_FIELDS(actor, kind, proposals)
};

struct Script {
  std::vector<Step> steps;
  QV_TLS_FIELDS(steps)
};

// Does not return, and callers rely on that: they go on to use the very value whose absence they
// report. The length is passed to the format because a string_view need not end in a zero.
void broken(std::string_view why) {
  std::fprintf(stderr, "mls_group: %.*s\n", static_cast<int>(why.size()), why.data());
  __builtin_trap();
}

Credential credential_of(std::string_view name) { return BasicCredential{Bytes(name.begin(), name.end())}; }

// Alice, Bob and Carol in one group, and Dave's KeyPackage for the commits that add him.
struct World {
  // Keys and members share one index: 0 Alice, 1 Bob, 2 Carol, 3 Dave. An empty member is someone
  // outside the group, as Dave is at the start and as a removed member becomes.
  std::array<SecretKey32, 4> keys;
  std::array<std::optional<MlsGroup>, 4> members;
  KeyPackageBundle dave;

  // The fixed random seed gives the same keys and group in each process. Scripts can hold Dave's
  // KeyPackage as bytes, so another order of draws here would leave saved ones with a package that
  // no longer matches his keys.
  World() {
    SeededRandom random(21);
    for (auto& key : keys) key = SecretKey32(random.array<32>());
    members[0] = MlsGroup::create(Bytes{'g'}, credential_of("alice"), keys[0], {}, {}, {}, random).value();
    const auto bob = make_key_package(credential_of("bob"), keys[1], {}, random).value();
    const auto carol = make_key_package(credential_of("carol"), keys[2], {}, random).value();
    dave = make_key_package(credential_of("dave"), keys[3], {}, random).value();
    const KeyPackage added[] = {bob.key_package, carol.key_package};
    auto result = members[0]->add_members(added, std::nullopt, random).value();
    members[0]->merge(std::move(result.staged)).value();
    const auto& welcome = std::get<Welcome>(result.welcome->message);
    members[1] = MlsGroup::join(welcome, bob, keys[1]).value();
    members[2] = MlsGroup::join(welcome, carol, keys[2]).value();
  }
};

const World& initial() {
  static const World world;
  return world;
}

// References are dropped here, so Commit and Propose work on proposals given by value alone; Forge
// is the step that uses references.
std::vector<Proposal> inline_proposals(const Step& step) {
  std::vector<Proposal> out;
  for (const auto& item : step.proposals) {
    if (const auto* p = std::get_if<InlineProposal>(&item)) out.push_back(p->proposal);
  }
  return out;
}

// Signs and frames the content with the actor's own keys and epoch but without asking its MlsGroup
// to commit or propose, so contents that the group's own code might refuse still reach the others
// as properly signed messages.
MlsMessage signed_by(const World& world, std::size_t actor, Content content) {
  const auto& state = world.members[actor]->state();
  FramedContent framed{state.context.group_id, state.context.epoch, MemberSender{state.keys.own_leaf}, {},
                       std::move(content)};
  const bool commit = std::holds_alternative<CommitContent>(framed.content);
  auto signed_content = sign_content(WireFormat::PublicMessage, std::move(framed), state.context, world.keys[actor]);
  if (!signed_content) broken("a member cannot sign");
  // Set after signing, since the signature does not cover this tag, and before framing, since the
  // membership tag does. The zeros have the right length but confirm nothing.
  if (commit) signed_content->auth.confirmation_tag = Bytes(kHashSize, 0);
  auto message = make_public_message(std::move(*signed_content), state.context, state.secrets.membership_key.view());
  if (!message) broken("a member cannot frame");
  return {kProtocolVersion, std::move(*message)};
}

void follow_commit(World& world, std::size_t actor, CommitResult result) {
  auto& committer = *world.members[actor];
  // Copied before the merge below, which replaces the committer's tree: the removed leaves are to
  // be looked up in the tree as it was.
  const auto before = committer.state().tree;
  for (const auto leaf : result.staged.removed) {
    if (leaf >= before.leaf_count() || !before.leaf(leaf)) broken("a leaf outside the tree was reported removed");
  }
  // The committer moves first, because the loop compares each member with its new tree and epoch.
  if (!committer.merge(std::move(result.staged))) broken("the committer cannot merge its own commit");
  for (std::size_t i = 0; i < world.members.size(); ++i) {
    auto& member = world.members[i];
    if (i == actor || !member) continue;
    const auto own = member->own_leaf();
    // A copy, taken before processing, that tells this member from another one who is later put on
    // the same leaf.
    const auto own_key = member->state().tree.leaf(own)->signature_key;
    auto processed = member->process(result.commit);
    if (!processed) broken("a member cannot follow a commit of the group");
    auto staged = std::get<StagedCommit>(std::move(*processed));
    const bool removed = std::ranges::find(staged.removed, own) != staged.removed.end();
    if (staged.self_removed != removed) broken("a member's removal is not told to it");
    if (staged.self_removed) {
      // An Add of the same commit may fill the leaf again, with another member.
      const auto* now = committer.state().tree.leaf(own);
      if (now && now->signature_key == own_key) broken("a removed member is still in the committer's tree");
      // From here on the slot is skipped as actor and as receiver. If it is Dave's, a later Add
      // can let him join again.
      member.reset();
      continue;
    }
    if (!member->merge(std::move(staged))) broken("a member cannot merge a staged commit");
    if (!std::ranges::equal(member->epoch_authenticator(), committer.epoch_authenticator())) {
      broken("members disagree on the epoch");
    }
  }
  if (result.welcome && !world.members[3]) {
    // A failed join is let pass, since the input may have added a KeyPackage other than Dave's.
    // One that succeeds must agree with the committer's epoch.
    auto joined = MlsGroup::join(std::get<Welcome>(result.welcome->message), world.dave, world.keys[3]);
    if (joined) {
      if (!std::ranges::equal(joined->epoch_authenticator(), committer.epoch_authenticator())) {
        broken("a joiner disagrees on the epoch");
      }
      world.members[3] = std::move(*joined);
    }
  }
}

void run(World& world, Step& step, SeededRandom& random) {
  const std::size_t actor = step.actor % world.members.size();
  if (!world.members[actor]) return;
  auto& self = *world.members[actor];
  switch (static_cast<Kind>(step.kind % static_cast<std::uint8_t>(Kind::Count))) {
    case Kind::Commit: {
      // A refusal is a fair answer to proposals drawn from the input; only a commit that was made
      // binds the others to follow it.
      auto result = self.commit(inline_proposals(step), std::nullopt, random);
      if (result) follow_commit(world, actor, std::move(*result));
      return;
    }
    case Kind::Propose:
      for (auto& proposal : inline_proposals(step)) {
        const auto message = signed_by(world, actor, ProposalContent{std::move(proposal)});
        for (std::size_t i = 0; i < world.members.size(); ++i) {
          if (i != actor && world.members[i]) static_cast<void>(world.members[i]->process(message));
        }
      }
      return;
    case Kind::Send: {
      const Bytes data{step.actor, step.kind};
      auto message = self.encrypt_application(data, {}, random);
      if (!message) broken("a member cannot send");
      for (std::size_t i = 0; i < world.members.size(); ++i) {
        if (i == actor || !world.members[i]) continue;
        auto processed = world.members[i]->process(*message);
        if (!processed || std::get<ApplicationMessage>(*processed).data != data) broken("a message did not arrive");
      }
      return;
    }
    case Kind::Reload: {
      Storage storage;
      if (!self.save(storage)) broken("a member cannot save");
      auto loaded = MlsGroup::load(storage, self.group_id());
      if (!loaded || !std::ranges::equal(loaded->epoch_authenticator(), self.epoch_authenticator())) {
        broken("a saved member does not load back");
      }
      // Later steps run on the loaded copy, so a part of the state lost in saving can still show
      // up there.
      self = std::move(*loaded);
      return;
    }
    case Kind::Forge: {
      // A commit with no valid confirmation tag: staged as far as it goes, never accepted. A
      // reference names the proposal cached at its first byte, so cached ones can be committed.
      std::size_t other = (actor + 1) % world.members.size();
      while (!world.members[other]) other = (other + 1) % world.members.size();
      // The cache read is that of the next member present after the actor, going round. The search
      // ends at the latest at the actor itself, whose slot is filled.
      const auto& cached = world.members[other]->state().proposals;
      for (auto& item : step.proposals) {
        auto* reference = std::get_if<ProposalReference>(&item);
        // Without this an empty cache would mean a remainder by zero, and an empty reference has
        // no first byte. Such references go out as the input gave them.
        if (!reference || cached.empty() || reference->reference.empty()) continue;
        const auto& named = cached[reference->reference[0] % cached.size()].reference;
        reference->reference.assign(named.begin(), named.end());
      }
      const auto message = signed_by(world, actor, CommitContent{Commit{step.proposals, std::nullopt}});
      for (std::size_t i = 0; i < world.members.size(); ++i) {
        if (i != actor && world.members[i] && world.members[i]->process(message)) broken("a forged commit was accepted");
      }
      return;
    }
    // Not reached, as the remainder is below Count.
    case Kind::Count: return;
  }
}

Step step(std::uint8_t actor, Kind kind, std::vector<ProposalOrRef> proposals) {
  return {actor, static_cast<std::uint8_t>(kind), std::move(proposals)};
}

ProposalOrRef in_line(Proposal proposal) { return InlineProposal{std::move(proposal)}; }

}  // namespace

namespace qv::fuzz {

std::vector<Bytes> seeds() {
  const auto& world = initial();
  const auto add_dave = in_line(Add{world.dave.key_package});
  // In the second script Alice's commit brings Dave in, and only then can actor 3 act: he removes
  // leaf 1, Bob. The last one removes Carol from leaf 2 and adds Dave in one commit; removals are
  // applied first, so he takes the leaf she left, the case for which follow_commit compares
  // signature keys.
  const std::vector<Script> scripts = {
      {{step(1, Kind::Commit, {in_line(Remove{2})}), step(0, Kind::Send, {})}},
      {{step(0, Kind::Commit, {add_dave}), step(3, Kind::Commit, {in_line(Remove{1})}), step(2, Kind::Reload, {})}},
      {{step(2, Kind::Commit, {in_line(GroupContextExtensions{}), in_line(Remove{0})})}},
      {{step(1, Kind::Propose, {in_line(Remove{0}), add_dave}), step(2, Kind::Forge, {ProposalReference{Bytes{1}}})}},
      {{step(0, Kind::Commit, {}), step(1, Kind::Reload, {}), step(1, Kind::Commit, {add_dave, in_line(Remove{2})})}},
  };
  std::vector<Bytes> out;
  for (const auto& script : scripts) out.push_back(tls::encode(script).value());
  return out;
}

}  // namespace qv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto script = tls::decode<Script>(ByteView(data, size));
  if (!script || script->steps.size() > 8) return 0;
  // Each input works on its own copy, so no step carries over to the next input, and the fixed
  // seed below makes a found script replay alike.
  World world = initial();
  SeededRandom random(5);
  for (auto& s : script->steps) run(world, s, random);
  return 0;
}

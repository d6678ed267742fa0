/*
 * Checks which label is shown for a group leaf, depending on whether its device is confirmed. A
 * confirmed leaf keeps the label it declares; an unconfirmed one gets a placeholder, derived from
 * the leaf itself if the same address has another confirmed device in the group, and from the
 * address alone otherwise. The tests fill the members and the unconfirmed device ids of a shared
 * group record, then ask for the label of one leaf. Expected placeholders come largely from a
 * separate Python computation, so a change in the hashed bytes does not pass just because both
 * sides use the same C++ code.
 */
#include "gruppi/etichette.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../facciata/peer_di_prova.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client {
namespace {

// The placeholders written from their rules: length-prefixed parts under SHA-256.
constexpr std::string_view kSegnapostoPy = R"PY(
import hashlib, struct, sys
address, device, identity = sys.stdin.read().split("\n")[:3]
def parts(*ps):
    return hashlib.sha256(b"".join(struct.pack(">Q", len(p)) + p for p in ps)).hexdigest()
print("sconosciuto." + parts(b"morvane/v1/foglia-non-confermata", address.encode(),
                             bytes.fromhex(device), bytes.fromhex(identity))[:20])
print("sconosciuto." + parts(b"morvane/v1/segnaposto", address.encode())[:20])
)PY";

// `anna` must stay declared before `pc` and `telefono`, whose initializers read it. The two leaves
// share address, label and identity and differ in their random device ids, so confirmation can be
// set for one and not the other.
struct Etichette : ::testing::Test {
  protocol::IdentityAddress anna{protocol::RealmId::public_realm(), Uuid::random()};
  protocol::MemberRef pc = membro(anna, "anna");
  protocol::MemberRef telefono = membro(anna, "anna");
  protocol::GroupInfo gruppo;

  static protocol::MemberRef membro(const protocol::IdentityAddress& a, std::string label) {
    protocol::MemberRef m;
    m.address = a;
    m.device = Uuid::random();
    m.identity = protocol::IdentityPublic{Key32{1}, Key32{2}};
    m.label = std::move(label);
    return m;
  }

  // The two placeholders of a leaf, from the script.
  std::pair<std::string, std::string> python(const protocol::MemberRef& m) {
    test::TemporaryFolder tmp;
    const auto script = tmp.path / "segnaposto.py";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before the interpreter opens it.
    std::ofstream(script) << kSegnapostoPy;
    // A leaf without identity sends an empty third line. The script decodes it to zero bytes,
    // which still enter the hash as a part of length 0.
    const std::string identity =
        m.identity ? to_hex(m.identity->verifying) + to_hex(m.identity->dh) : std::string();
    // Standard error is joined to the output, so a Python traceback ends up in the compared string
    // and shows in the failed expectation.
    const std::string out = test::peer_answer("/usr/bin/python3 " + script.string() + " 2>&1",
                                              protocol::address_to_text(m.address) + "\n" + to_hex(m.device.bytes) +
                                                  "\n" + identity + "\n");
    const auto cut = out.find('\n');
    // The second line needs at least one character and its newline; this also keeps the
    // subtraction below from wrapping around. Otherwise the whole output is returned as the first
    // placeholder.
    if (cut == std::string::npos || out.size() < cut + 2) return {out, {}};
    // Drops the final newline: for "ab\ncd\n" the size is 6 and `cut` is 2, so the second part
    // starts at 3 and is 6 - 2 - 2 = 2 characters long.
    return {out.substr(0, cut), out.substr(cut + 1, out.size() - cut - 2)};
  }
};

TEST_F(Etichette, AConfirmedLeafKeepsItsDeclaredLabelWhateverItIs) {
  gruppo.members = {pc, telefono};
  for (const std::string& label :
       std::vector<std::string>{"anna", "", protocol::placeholder_username_for_address(anna), "sconosciuto.x"}) {
    // The copy of `pc` in the group still says "anna", so the label must come from the leaf passed
    // in. Empty and placeholder-like labels are returned unchanged too.
    pc.label = label;
    EXPECT_EQ(leaf_label(gruppo, pc), label);
  }
}

TEST_F(Etichette, AnUnconfirmedLeafNeverShowsTheNameItDeclares) {
  gruppo.members = {pc, telefono};
  gruppo.non_confermate = {telefono.device};
  const auto [foglia, indirizzo] = python(telefono);
  // Beside a confirmed device of the same person: a placeholder of its own.
  EXPECT_EQ(leaf_label(gruppo, telefono), foglia);
  // The direct function must agree with the choice made by `leaf_label`, since other tests use it
  // as the expected value.
  EXPECT_EQ(unconfirmed_leaf_placeholder(telefono), foglia);
  // With no confirmed device of that person: the person's address placeholder.
  gruppo.non_confermate = {telefono.device, pc.device};
  EXPECT_EQ(leaf_label(gruppo, telefono), indirizzo);
  EXPECT_EQ(indirizzo, protocol::placeholder_username_for_address(anna));
}

TEST_F(Etichette, OnlyAnotherConfirmedDeviceOfTheSameAddressCountsAsThePersonConfirmed) {
  const auto [foglia, indirizzo] = python(telefono);
  protocol::MemberRef stesso_dispositivo = pc;
  // Confirmation is tracked by device id, so this copy is as unconfirmed as `telefono` and cannot
  // vouch for the person.
  stesso_dispositivo.device = telefono.device;
  protocol::MemberRef altro_realm = pc;
  // This leaf keeps the confirmed device id of `pc`, so the realm is the one reason it does not
  // count as the same person.
  altro_realm.address.realm = protocol::RealmId::tenant(anna.aci);
  const struct {
    std::string_view caso;
    std::vector<protocol::MemberRef> members;
    std::string atteso;
  } casi[] = {
      {"alone", {telefono}, indirizzo},
      {"the same device id twice", {telefono, stesso_dispositivo}, indirizzo},
      {"a tenant address with the same ACI", {telefono, altro_realm}, indirizzo},
      {"another device of the person", {telefono, pc}, foglia},
  };
  gruppo.non_confermate = {telefono.device};
  for (const auto& c : casi) {
    gruppo.members = c.members;
    EXPECT_EQ(leaf_label(gruppo, telefono), c.atteso) << c.caso;
  }
}

TEST_F(Etichette, TenantAddressesMatchOnlyWhenBothUuidsDo) {
  const Uuid tenant = Uuid::random();
  protocol::MemberRef a = membro({protocol::RealmId::tenant(tenant), anna.aci}, "anna");
  protocol::MemberRef b = membro({protocol::RealmId::tenant(tenant), anna.aci}, "anna");
  protocol::MemberRef c = membro({protocol::RealmId::tenant(Uuid::random()), anna.aci}, "anna");
  // `b` and `c` have device ids of their own and are therefore confirmed. Only `b` shares both the
  // tenant and the ACI with `a`, so only `b` changes the placeholder of `a`.
  gruppo.non_confermate = {a.device};
  gruppo.members = {a, c};
  EXPECT_EQ(leaf_label(gruppo, a), protocol::placeholder_username_for_address(a.address));
  gruppo.members = {a, b};
  EXPECT_EQ(leaf_label(gruppo, a), unconfirmed_leaf_placeholder(a));
}

TEST_F(Etichette, DeviceAndIdentityTellUnconfirmedLeavesApart) {
  protocol::MemberRef altro = telefono;
  altro.device = Uuid::random();
  // The address is the same in all three leaves, so a placeholder built from it alone would make
  // them look like one sender.
  protocol::MemberRef senza_identita = telefono;
  senza_identita.identity.reset();
  EXPECT_NE(unconfirmed_leaf_placeholder(telefono), unconfirmed_leaf_placeholder(altro));
  EXPECT_NE(unconfirmed_leaf_placeholder(telefono), unconfirmed_leaf_placeholder(senza_identita));
  EXPECT_EQ(unconfirmed_leaf_placeholder(senza_identita), python(senza_identita).first);
}

}  // namespace
}  // namespace qv::client

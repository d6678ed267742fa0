/*
 * Checks the verdict on a leaf that declares an address, a device, an identity and a name. Leaves
 * are built from test accounts and bound to a fresh signing key, then judged by a client of ada
 * running against the test service, where bruno is registered. The verdict depends on the binding
 * signature, on ada's own address, on the contacts and on what the service lists, and is postponed
 * when the service is needed but may not be asked. The last test passes several leaves at once and
 * reads both the returned result and the events left in the engine.
 */
#include "gruppi/foglie.hpp"

#include <gtest/gtest.h>

#include "prova_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/mls/legame.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::gruppi {
namespace {

using T = LeafVerdict::Tipo;

// A leaf whose binding is signed by `firma`, over `m` as given.
mls::LeafMember foglia(protocol::MemberRef m, const SecretKey32& firma) {
  // The same public key goes into the signed transcript and into the returned leaf. With two
  // different keys the binding would not verify.
  auto signer = mls::Signer::generate();
  // The transcript is computed before `legame` is assigned, and the signature is stored as hex.
  // Changes to the member belong before this call, as the signature is made over the member passed
  // in.
  m.legame = to_hex(crypto::ed25519_sign(firma, mls::legame_foglia_transcript(m, signer.public_key)));
  return {std::move(m), signer.public_key};
}

struct Foglie : test::ProcessiSulloStessoMagazzino {
  Foglie() : p(processo()) { bruno.registra(s.servizio.stato()); }

  // Without a label the leaf carries the placeholder of its address, which is how the cases «senza
  // nome» are made. A given label is a name the leaf claims, and is checked as such.
  protocol::MemberRef di(const servizio::prova::AccountDiProva& a, std::string label = {}) {
    protocol::MemberRef m;
    m.address = a.indirizzo;
    m.device = a.dispositivi[0].id;
    m.label = label.empty() ? protocol::placeholder_username_for_address(a.indirizzo) : std::move(label);
    m.identity = a.dispositivi[0].identita;
    return m;
  }

  // With `may_ask` false a leaf that needs the service's word comes back as Deferred instead of
  // being decided.
  LeafVerdict verifica(mls::LeafMember leaf, bool may_ask = true) {
    return corri(*p, verify_leaf_identity(test_engine(*p), std::move(leaf), may_ask));
  }

  std::unique_ptr<Client> p;
  servizio::prova::AccountDiProva bruno{"bruno"};
};

TEST_F(Foglie, WhatALeafSaysOfItselfIsCheckedInOrder) {
  // The seed plays two parts: it signs a leaf that declares bruno's real identity, where the
  // binding must fail, and it signs `altra_identita`, which declares the seed's own public key,
  // where the binding holds.
  const auto seme = servizio::prova::seme_casuale();
  auto altra_identita = di(ada, "ada");
  altra_identita.device = Uuid::random();
  altra_identita.identity = protocol::IdentityPublic{crypto::ed25519_public_from_seed(seme), Key32{}};
  auto mia = partecipante(*p);
  // Taken from the client's own participant instead of being built by `foglia`, so that device,
  // identity and signing key are those this client really uses.
  const mls::LeafMember io{mia->participant().identity(), mia->participant().signer().public_key};
  auto senza_legame = foglia(di(bruno), bruno.dispositivi[0].firma);
  senza_legame.member.legame.reset();
  {
    // Gives the name "dora" to a random address, so that bruno's leaf claiming it clashes with the
    // contacts. The enclosing block releases the store lock before the verdicts run.
    protocol::Contact dora;
    dora.address = {protocol::RealmId::public_realm(), Uuid::random()};
    dora.username = "dora";
    auto store = test_engine(*p).store.lock();
    ASSERT_TRUE(store::put_contact(*store, dora, 1));
  }
  struct Caso {
    const char* nome;
    mls::LeafMember leaf;
    bool may_ask;
    LeafVerdict atteso;
  };
  // The first two rows fail on the binding, before any name matters. The third field of the
  // verdict is true just in the two Deferred rows. The last two rows hold the same kind of leaf
  // and differ in `may_ask`: one is confirmed by the service, the other postponed.
  const Caso casi[] = {
      {"senza legame", senza_legame, true,
       {T::Unverified, "la foglia non porta una firma che la leghi all'identita che dichiara", false}},
      {"legata da un'altra identita", foglia(di(bruno), seme), true,
       {T::Unverified, "la foglia non porta una firma che la leghi all'identita che dichiara", false}},
      {"questo dispositivo", io, true, {T::Accepted, "", false}},
      {"il nostro indirizzo sotto un altro nome", foglia(di(ada, "mallory"), ada.dispositivi[0].firma), true,
       {T::Refused, "una foglia con il nostro indirizzo si presenta come «mallory»", false}},
      {"un nostro dispositivo, senza domande", foglia(altra_identita, seme), false,
       {T::Deferred, std::string(kLeafCheckPostponed), true}},
      {"un nome che non si registra", foglia(di(bruno, "??"), bruno.dispositivi[0].firma), true,
       {T::Refused, "«??» non e nemmeno un nome che si possa registrare", false}},
      {"un nome della rubrica a un altro indirizzo", foglia(di(bruno, "dora"), bruno.dispositivi[0].firma), true,
       {T::Refused, "una foglia si presenta come «dora», ma quel nome in rubrica e di un altro indirizzo", false}},
      {"senza nome, confermata dal servizio", foglia(di(bruno), bruno.dispositivi[0].firma), true,
       {T::ConfirmedByService, "", false}},
      {"senza nome, senza domande", foglia(di(bruno), bruno.dispositivi[0].firma), false,
       {T::Deferred, std::string(kLeafCheckPostponed), true}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(verifica(c.leaf, c.may_ask), c.atteso);
  }
}

TEST_F(Foglie, AnIdentityTheServiceDoesNotListIsNotBelieved) {
  auto m = di(bruno);
  const auto seme = servizio::prova::seme_casuale();
  // The device id remains one that bruno's list contains, and the binding is valid because `seme`
  // signs it. The key alone is unknown to the list, and the outcome is Unverified, not Refused.
  m.identity = protocol::IdentityPublic{crypto::ed25519_public_from_seed(seme), Key32{}};
  EXPECT_EQ(verifica(foglia(m, seme)),
            (LeafVerdict{T::Unverified,
                         "una foglia dichiara l'indirizzo di una persona con l'identita di un dispositivo che il "
                         "suo elenco non conosce",
                         false}));
}

TEST_F(Foglie, ABatchChecksKnownLeavesFirstAndTellsWhatFailed) {
  const auto seme = servizio::prova::seme_casuale();
  auto sconosciuta = di(bruno);
  sconosciuta.device = Uuid::random();
  sconosciuta.identity = protocol::IdentityPublic{crypto::ed25519_public_from_seed(seme), Key32{}};
  auto mallory = foglia(di(ada, "mallory"), ada.dispositivi[0].firma);
  // The unlisted leaf is passed first and mallory second, but the excluded devices come back the
  // other way round: mallory is judged from what is known here, the other needs the service.
  auto esito = corri(*p, verify_new_leaves(test_engine(*p), {foglia(sconosciuta, seme), mallory}, {}));
  EXPECT_EQ(esito.excluded_devices, (std::vector{mallory.member.device, sconosciuta.device}));
  EXPECT_EQ(esito.refusal_texts, (std::vector<std::string>{"una foglia con il nostro indirizzo si presenta come «mallory»"}));
  EXPECT_TRUE(esito.deferred_devices.empty());
  std::vector<eventi::KtFailure> avvisi;
  // Only the unlisted leaf raises this event, while the refusal of mallory is reported through
  // `refusal_texts`. Draining takes the events out, so they are collected in one pass.
  for (const auto& e : drain_events(test_engine(*p))) {
    if (const auto* k = std::get_if<eventi::KtFailure>(&e)) avvisi.push_back(*k);
  }
  ASSERT_EQ(avvisi.size(), 1U);
  EXPECT_TRUE(avvisi[0].detail.starts_with("«" + sconosciuta.label + "» compare in un gruppo e non si e potuto"));
}

}  // namespace
}  // namespace qv::client::gruppi

#pragma once
// Bruno's group, which ada's device (on the shared data folder) is invited into; every change
// bruno makes is registered as the service's for its epoch unless a test says otherwise.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prova_gruppi.hpp"
#include "gruppi/buste_in_arrivo.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/mls/key_package.hpp"
#include "qv/client/engine.hpp"

namespace qv::client::gruppi::test {

// A member record bound to an identity by its binding signature, as a real device makes it.
std::unique_ptr<mls::Participant> legato(protocol::MemberRef m, const SecretKey32& firma);
protocol::MemberRef membro_di(const servizio::prova::AccountDiProva& a);

using client::test::di_tipo;

struct GruppoDiBruno : ProcessiSulloStessoMagazzino {
  GruppoDiBruno();
  ~GruppoDiBruno() override;

  void controllo(const std::string& destinazione);
  void chiunque_mi_aggiunge(Client& p);
  qv::mls::KeyPackage pacchetto(Client& p);
  // Bruno's group with ada's device added: the Welcome for it.
  Bytes invito(Client& p, std::vector<qv::mls::KeyPackage> altri = {}, bool solo_amministratori = false);
  std::expected<void, ClientError> ricevi(Client& p, protocol::GroupMessageKind kind, const Bytes& payload);
  Bytes messaggio(std::string testo, std::string uid);
  Bytes scrive(bool attiva, std::uint64_t quando_ms);
  std::vector<std::string> testi_salvati(Client& p);
  // The ids of the stored rows, oldest first.
  std::vector<std::int64_t> righe_salvate(Client& p);
  bool registrato(std::string_view inizio);
  // Joined and the events of the join drained.
  std::unique_ptr<Client> dentro();

  servizio::prova::AccountDiProva bruno{"bruno"};
  std::unique_ptr<mls::Participant> di_bruno = legato(membro_di(bruno), bruno.dispositivi[0].firma);
  std::optional<mls::GroupHandle> gruppo;
  std::string group_id;
  std::mutex righe_mutex;
  std::vector<std::string> righe;
};

}  // namespace qv::client::gruppi::test

#pragma once
// A client that is the second device of ada's account, its requests going to the test service,
// where bruno has an account of his own whose devices publish KeyPackages and can be reached
// with his access key; and what a group this device makes with bruno's devices in it delivers.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <type_traits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prova_client.hpp"
#include "gruppi/consegna.hpp"
#include "gruppi/mls/corpo.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/protocol/gruppi/transizione.hpp"
#include "servizio_vero.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {

unsigned chiedi_al_servizio(trasporto::prova::ServizioVero& s, const std::string& destinazione,
                            const std::string& corpo = "");
// A fresh access key of the account, published at the service by its first device.
Key32 pubblica_chiave_di_accesso(trasporto::prova::ServizioVero& s, const servizio::prova::AccountDiProva& account);

// The real delivery, keeping each payload it was handed.
class ConsegnaRegistrata final : public ConsegnaAiMembri {
 public:
  boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> deliver_group_payload(
      Engine& engine, std::string group_id, Bytes payload, std::vector<protocol::MemberRef> members,
      std::optional<std::string> uid, protocol::GroupMessageKind kind, bool wake) override;

  std::vector<Bytes> payloads;
};

// The log lines written while it lives.
class RigheScritte {
 public:
  RigheScritte();
  ~RigheScritte();
  bool contiene(std::string_view testo) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> righe_;
};

struct OperazioniDiGruppo : testing::Test {
  OperazioniDiGruppo() : OperazioniDiGruppo(std::nullopt) {}
  // The client's store on this file, for the tests where another process opens it too.
  explicit OperazioniDiGruppo(std::optional<std::filesystem::path> database);
  ~OperazioniDiGruppo() override;

  Engine& engine() { return test_engine(*client); }
  unsigned chiedi(const std::string& destinazione, const std::string& corpo = "");
  // Work the client does in the background reaches the service only while the test's side of
  // the connections runs: it runs until `fatto` holds, for ten seconds at most.
  bool aspetta(const std::function<bool()>& fatto);
  // The same, for a task of the client's that may not have reached the service yet: real time
  // passes between the turns.
  bool fino_a_che(const std::function<bool()>& fatto);
  // A facade entry blocks its caller while the engine's requests run on the service fixture's
  // context, which this thread keeps turning meanwhile, as the desktop's own loop would.
  // The entry reaches the thread as one erased type: a thread and future made for each call's
  // own lambda were the largest share of these tests' compile.
  template <class F>
  auto f(F&& entry) {
    using Result = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<Result>) {
      turn_while(std::function<void()>(std::forward<F>(entry)));
    } else {
      std::optional<Result> result;
      turn_while([&] { result.emplace(entry()); });
      return std::move(*result);
    }
  }
  // Runs `entry` on a thread of its own, turning the service's context here until it ends; what
  // it throws is thrown here.
  void turn_while(std::function<void()> entry);
  // What bruno's first device reads of the last payload delivered; none when it cannot.
  std::optional<gruppi::mls::GroupBody> letto();

  // Bruno's device i, its leaf bound by the device's identity as the client binds its own.
  std::unique_ptr<gruppi::mls::Participant> dispositivo_di_bruno(std::size_t i, std::string label = "bruno");
  // Ada's device i, the first of her account being the one this client is not.
  std::unique_ptr<gruppi::mls::Participant> dispositivo_di_ada(std::size_t i);
  static std::string pacchetto(gruppi::mls::Participant& p);
  void pubblica(std::size_t i, const std::string& kp);
  void pubblica_di_ada(std::size_t i, const std::string& kp);

  // A group made here; its id.
  std::string gruppo_nuovo(std::string nome = "gita");
  // Bruno's devices `quali` added through the group operation; each joins from its Welcome.
  void entra_bruno(const std::string& group_id, const std::vector<std::size_t>& quali);
  // The last transition of the group that was seen while its envelopes were being sent.
  std::optional<protocol::Transizione> ultima_transizione() const;
  // Bruno's device i takes in a commit; false when it cannot.
  bool segue(std::size_t i, const std::string& commit_hex);
  // What bruno's device i reads of a group message; none when it cannot open it.
  std::optional<Bytes> legge(std::size_t i, ByteView message);
  std::size_t ricevute(std::size_t i);
  std::uint64_t epoca_qui(const std::string& group_id);
  // Bruno as a contact here, known by his account key.
  void bruno_in_rubrica();
  protocol::GroupInfo scheda(const std::string& group_id);
  void salva_scheda(const protocol::GroupInfo& record);

  trasporto::prova::ServizioVero s;
  servizio::prova::AccountDiProva ada{"ada", 2};
  servizio::prova::AccountDiProva bruno{"bruno", 2};
  // Published when the first of bruno's devices is made.
  std::optional<Key32> chiave_di_bruno;
  std::optional<Key32> chiave_di_ada;
  std::shared_ptr<OrologioDiProva> orologio = std::make_shared<OrologioDiProva>();
  std::optional<Client> client;
  std::shared_ptr<ConsegnaRegistrata> consegne = std::make_shared<ConsegnaRegistrata>();

  std::map<std::size_t, std::unique_ptr<gruppi::mls::Participant>> di_bruno;
  std::map<std::size_t, gruppi::mls::GroupHandle> gruppi_di_bruno;
  mutable std::mutex viste_mutex;
  std::vector<std::string> transizioni_viste;
  std::string gruppo_spiato;
};

}  // namespace qv::client::test

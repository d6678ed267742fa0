/*
 * Asks the service whether its view of a group's current epoch agrees with this device's, by
 * commit digest when a commit is given and by delivery token. The two answers are folded into one
 * verdict. A request that fails is logged and leaves its answer empty, so an unreachable service
 * leads to NotCompared rather than to an error.
 */
#include "gruppi/confronto.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/rivendicazione.hpp"
#include "qv/crypto/hex.hpp"
#include "gruppi/registro_gruppi.hpp"
#include "qv/trasporto/api/gruppi.hpp"

namespace qv::client::gruppi {
namespace {

using EsitoDelCommit = protocol::EsitoConfrontoCommit;
using EsitoDelToken = protocol::EsitoConfrontoToken;

void log_failure(std::string message, const ClientError& e) {
  annota.con_errore(esecuzione::Livello::Info, std::move(message), e);
}

}  // namespace

// The order of the tests is the precedence: one differing answer outweighs everything, then an
// absent one gives Unclaimed. With a commit, a matching digest is enough even if the token request
// failed, whereas a matching token without a digest answer stays NotCompared.
EpochComparison fold_comparison(bool with_commit, std::optional<EsitoDelCommit> commit, std::optional<EsitoDelToken> token) {
  if (commit == EsitoDelCommit::Diverso || token == EsitoDelToken::Diverso) return EpochComparison::Differs;
  if (commit == EsitoDelCommit::Assente) return EpochComparison::Unclaimed;
  if (token == EsitoDelToken::Assente) return EpochComparison::Unclaimed;
  // A commit's comparison settles it; without one, the token's must.
  if (with_commit ? commit.has_value() : token.has_value()) return EpochComparison::Proceed;
  return EpochComparison::NotCompared;
}

boost::asio::awaitable<EpochComparison> compare_epoch_with_server(Engine& engine, std::string group_id,
                                                                  const mls::GroupHandle& group,
                                                                  std::optional<Bytes> commit) {
  const std::uint64_t epoch = group.group.epoch();
  // A failure here is not returned: the digest comparison can still settle the matter without a
  // token.
  const auto token = mls::group_delivery_token(group);

  std::optional<EsitoDelCommit> c;
  if (commit) {
    // Named, not a temporary of the co_await: g++ 12 frees such temporaries twice.
    protocol::GroupCommitConfrontoRequest request{group_id, epoch, to_hex(commit_digest_of(group.group.group_id(), epoch, *commit))};
    auto answer = co_await trasporto::compare_group_commit(*engine.net, std::move(request));
    if (answer) {
      c = answer->esito;
    } else {
      log_failure("confronto dell'impronta non riuscito", client_error_from_api(answer.error()));
    }
  }
  // With no token of our own and the digest already answered, a second request could add nothing
  // to the verdict.
  if (!token && c) co_return fold_comparison(commit.has_value(), c, std::nullopt);

  std::optional<EsitoDelToken> t;
  protocol::GroupTokenConfrontoRequest request{group_id, epoch, to_hex(token ? *token : Key32{})};
  auto answer = co_await trasporto::compare_group_token(*engine.net, std::move(request));
  if (!answer) {
    log_failure("confronto dell'epoca non riuscito", client_error_from_api(answer.error()));
  } else if (token) {
    // What the zero token is told settles nothing.
    t = answer->esito;
  }
  co_return fold_comparison(commit.has_value(), c, t);
}

}  // namespace qv::client::gruppi

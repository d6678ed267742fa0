#include "qv/client/ricezione/stato_dai_fratelli.hpp"

#include <algorithm>

namespace qv::client {

std::vector<std::string> merge_unique_texts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out = b;
  for (const auto& text : a) {
    if (std::ranges::find(out, text) == out.end()) out.push_back(text);
  }
  return out;
}

std::expected<ProcessOutcome, ClientError> apply_conversation_state_copy(
    Engine&, store::Store&, const protocol::MessageBody::StatoConversazione&) {
  return std::unexpected(errore<Codice::backup>("copia di stato non ancora applicabile"));
}

}  // namespace qv::client

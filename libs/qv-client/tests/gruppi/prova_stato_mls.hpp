#pragma once
// The participant's stored state for the operations' tests: one row, read back at each open,
// written at each save.

#include <gtest/gtest.h>

#include <memory>

#include "qv/client/gruppi/porta_dello_stato_mls.hpp"

namespace qv::client::test {

class StatoMlsDiProva final : public StatoMls {
 public:
  explicit StatoMlsDiProva(gruppi::mls::Participant& participant) { save(participant).value(); }

  std::expected<std::unique_ptr<gruppi::mls::Participant>, ClientError> open() override {
    auto out = gruppi::mls::participant_from_state(row_);
    if (!out) return std::unexpected(gruppi::mls::to_client_error(out.error()));
    return std::move(*out);
  }

  std::expected<void, ClientError> save(gruppi::mls::Participant& participant) override {
    auto snapshot = gruppi::mls::participant_storage_snapshot(participant);
    if (!snapshot) return std::unexpected(gruppi::mls::to_client_error(snapshot.error()));
    row_ = std::move(*snapshot);
    ++saves;
    return {};
  }

  // The participant as it was last saved.
  std::unique_ptr<gruppi::mls::Participant> stored() {
    auto out = open();
    EXPECT_TRUE(out);
    return out ? std::move(*out) : nullptr;
  }

  int saves = 0;

 private:
  protocol::ParticipantState row_;
};

}  // namespace qv::client::test

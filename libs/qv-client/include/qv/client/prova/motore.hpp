#pragma once
// The engine behind a client, for tests, benchmarks and the end-to-end harness, which arrange
// and check its state directly. The desktop never includes this: its order script refuses it.

#include <memory>

#include "qv/client/client.hpp"

namespace qv::client {

Engine& test_engine(const Client& client);
const std::shared_ptr<Engine>& test_shared_engine(const Client& client);

}  // namespace qv::client

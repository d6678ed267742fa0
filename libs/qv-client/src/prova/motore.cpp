/*
 * Gives tests the engine behind a Client, by reference or as its shared pointer.
 */
#include "qv/client/prova/motore.hpp"

#include "facciata/motore_del_client.hpp"

namespace qv::client {

Engine& test_engine(const Client& client) { return engine_of(client); }
const std::shared_ptr<Engine>& test_shared_engine(const Client& client) { return shared_engine_of(client); }

}  // namespace qv::client

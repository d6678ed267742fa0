/*
 * Gives out a weak pointer to a client's engine, which does not keep the engine alive.
 */
#include "qv/client/facciata/vettore.hpp"

#include "qv/client/client.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::weak_ptr<Engine> carrier_engine(Client& client) { return shared_engine_of(client); }

}  // namespace qv::client

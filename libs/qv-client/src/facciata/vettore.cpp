#include "qv/client/facciata/vettore.hpp"

#include "qv/client/client.hpp"

namespace qv::client {

std::weak_ptr<Engine> carrier_engine(Client& client) { return client.shared_engine(); }

}  // namespace qv::client

#include "qv/client/storie/storie.hpp"

#include "qv/client/storie/nessuna_storia.hpp"

namespace qv::client {

std::shared_ptr<ServizioStorie> no_stories_yet() { return std::make_shared<NessunaStoria>(); }

}  // namespace qv::client

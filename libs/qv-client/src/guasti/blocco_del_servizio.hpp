#pragma once
// The service lock taken from outside an entry, so that the panic hook's behaviour under a held
// lock can be shown: by another thread, or by the panicking thread itself.

#include <functional>

namespace qv::client::guasti {

void run_holding_service_lock(const std::function<void()>& lavoro);

}  // namespace qv::client::guasti

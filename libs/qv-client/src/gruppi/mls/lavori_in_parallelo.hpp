#pragma once
// Where this client's commits run their seals to the copath. Only the runner's interface shows
// here: the threads behind it are the client's own, kept out of the group layer's headers.

#include "qv/mls/job_runner.hpp"

namespace qv::client::gruppi::mls {

// The runner every group of this client commits with: the client's threads and the caller's.
qv::mls::JobRunner& commit_jobs();

}  // namespace qv::client::gruppi::mls

/*
 * Checks that the sealing work of a commit is shared with a thread pool but does not depend on it.
 * The fixture makes a large group with a second device that follows its commits, and CountingJobs
 * is put between the group and its runner to see which thread took each job. One test needs the
 * pool to take part; another blocks all its threads and expects the commit to finish on the
 * caller's thread alone.
 */
#include "gruppi/mls/lavori_in_parallelo.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>

#include "gruppi/mls/pool_dei_sigilli.hpp"
#include "prova_mls.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "qv/mls/framing.hpp"

namespace qv::client::gruppi::mls {
namespace {

using namespace std::chrono_literals;

const NoGroupRecord kNoRecord = [](ByteView) { return false; };

// Passes jobs on to another runner, counting those that ran off the caller's thread. The
// caller's first job waits a while for one of the pool's, so that an idle pool shows its share
// however fast the caller is.
class CountingJobs final : public qv::mls::JobRunner {
 public:
  explicit CountingJobs(qv::mls::JobRunner& inner, bool wait_for_pool) : inner_(inner), wait_for_pool_(wait_for_pool) {}

  void run(std::size_t count, const std::function<void(std::size_t)>& job) override {
    const auto caller = std::this_thread::get_id();
    // With fewer than two jobs there may be nothing left for the pool, and the caller would sit
    // out the whole wait, so it counts as having waited already.
    bool caller_waited = !wait_for_pool_ || count < 2;
    // The lambda refers to locals of this call, so the inner runner must not return before the
    // last job has ended. caller_waited needs no lock because only the caller's thread touches it.
    inner_.run(count, [&](std::size_t k) {
      const bool off_caller = std::this_thread::get_id() != caller;
      {
        // The lock covers the counting only and is released before job(k), otherwise the jobs
        // would run one at a time.
        std::unique_lock lock(mutex_);
        if (off_caller) {
          ++off_caller_;
          pool_took_one_.notify_all();
        } else if (!caller_waited) {
          caller_waited = true;
          // Waiting releases the mutex, so a pool thread can count itself and notify. After ten
          // seconds the caller goes on regardless, and an idle pool shows up as a failed
          // expectation instead of a hang.
          pool_took_one_.wait_for(lock, 10s, [&] { return off_caller_ > 0; });
        }
      }
      job(k);
      ++jobs_;
    });
  }
  std::size_t jobs() const { return jobs_.load(); }
  std::size_t off_caller() {
    std::lock_guard lock(mutex_);
    return off_caller_;
  }

 private:
  qv::mls::JobRunner& inner_;
  bool wait_for_pool_;
  std::atomic<std::size_t> jobs_ = 0;
  std::mutex mutex_;
  std::condition_variable pool_took_one_;
  std::size_t off_caller_ = 0;
};

// anna's group of many devices, one of which, bruno's, follows its commits.
struct CommitsOnThePool : ::testing::Test {
  // Counts the devices added to anna's group, bruno included, so the tree has 25 leaves.
  static constexpr std::size_t kMembers = 24;
  std::unique_ptr<Participant> anna = prova::participant("anna");
  std::unique_ptr<Participant> bruno = prova::participant("bruno");
  std::vector<std::unique_ptr<Participant>> others;
  std::optional<GroupHandle> owner;
  std::optional<GroupHandle> member;

  void SetUp() override {
    owner.emplace(create_mls_group(*anna, false).value());
    std::vector<Bytes> key_packages{new_key_package_message(*bruno).value()};
    // Starts at 1 because bruno's KeyPackage is already in the list. The others only supply
    // KeyPackages and do not join.
    for (std::size_t i = 1; i < kMembers; ++i) {
      others.push_back(prova::participant("altro"));
      key_packages.push_back(new_key_package_message(*others.back()).value());
    }
    auto added = add_members_from_key_packages(*owner, *anna, key_packages);
    ASSERT_TRUE(added) << added.error().text();
    member.emplace(std::move(join_group_from_welcome(*bruno, added->welcome, true, kNoRecord).value().handle));
  }

  // anna renews her leaf, sealing to every copath node; bruno follows.
  void renew_and_follow() {
    auto commit = commit_self_update(*owner, *anna);
    ASSERT_TRUE(commit) << commit.error().text();
    auto staged = member->group.process(qv::mls::decode_mls_message(*commit).value());
    ASSERT_TRUE(staged) << staged.error().text();
    // process() only stages the commit; bruno reaches anna's epoch with this merge, and the
    // authenticators can match only after it.
    ASSERT_TRUE(member->group.merge(std::get<qv::mls::StagedCommit>(std::move(*staged))));
    EXPECT_TRUE(std::ranges::equal(member->group.epoch_authenticator(), owner->group.epoch_authenticator()));
  }
};

TEST_F(CommitsOnThePool, EveryGroupOfTheClientCommitsOnThePool) {
  auto loaded = mls_group_load(*anna, owner->group.group_id()).value();
  ASSERT_TRUE(loaded);
  // Compares addresses: a created, a joined and a loaded group must all use the very same runner.
  for (const auto* handle : {&*owner, &*member, &*loaded}) {
    EXPECT_EQ(&handle->group.jobs(), &commit_jobs());
  }
}

TEST_F(CommitsOnThePool, TheSealsOfACommitRunOnThePool) {
  // Takes the group's present runner as the inner one before use_jobs puts the counter in its
  // place.
  CountingJobs counting(owner->group.jobs(), true);
  owner->group.use_jobs(counting);
  renew_and_follow();
  // Asks for at least 12 jobs for the 24 other devices, since one seal to a filled parent node can
  // serve several leaves.
  EXPECT_GE(counting.jobs(), kMembers / 2) << "a seal for each copath node's resolution";
  EXPECT_GT(counting.off_caller(), 0u);
}

TEST_F(CommitsOnThePool, ACommitEndsWhenEveryThreadOfThePoolIsBusy) {
  std::promise<void> release;
  auto held = release.get_future().share();
  std::atomic<std::size_t> busy = 0;
  for (std::size_t i = 0; i < commit_pool_threads(); ++i) {
    // Each blocker has its own copy of the shared future and counts itself before it waits, so the
    // loop below goes on only when every pool thread is taken.
    boost::asio::post(commit_pool().executor(), [held, &busy] {
      ++busy;
      held.wait();
    });
  }
  while (busy.load() < commit_pool_threads()) std::this_thread::sleep_for(1ms);

  // No waiting for the pool here, as none of its threads can take a job.
  CountingJobs counting(owner->group.jobs(), false);
  owner->group.use_jobs(counting);
  auto renewed = std::async(std::launch::async, [this] { renew_and_follow(); });
  const auto ended = renewed.wait_for(60s);
  // The pool is released before the assertion, so that a commit stuck on it can still finish; the
  // future from std::async blocks in its destructor until its thread is done.
  release.set_value();
  ASSERT_EQ(ended, std::future_status::ready);
  renewed.get();
  EXPECT_GT(counting.jobs(), 0u);
  // The caller is the thread started by std::async, as run() notes its own calling thread.
  EXPECT_EQ(counting.off_caller(), 0u) << "the caller took every seal";
}

}  // namespace
}  // namespace qv::client::gruppi::mls

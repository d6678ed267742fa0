#pragma once
// A flag bound to a task rather than to a thread: it holds for the work handed to `entro`,
// however deep that work awaits and on whichever thread it resumes, and for nothing else.
//
// The work runs on a strand made for it alone, inside the caller's executor, so it stays one
// at a time with the rest of its task. Every awaitable of the work is handed that strand, and
// the branches of the work (a parallel group, a time limit's race) start on it too, or, for the
// side of `both` that runs beside it, are known as its branches (`RamoDelCompito`): the strand
// names the work. A task started from inside gets a strand of its own and carries no flag.

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "qv/esecuzione/altrove.hpp"

namespace qv::esecuzione {

// While it lives, work on `ramo` counts as work of the task whose executor is `compito`.
class RamoDelCompito {
 public:
  RamoDelCompito(boost::asio::any_io_executor ramo, boost::asio::any_io_executor compito);
  RamoDelCompito(const RamoDelCompito&) = delete;
  RamoDelCompito& operator=(const RamoDelCompito&) = delete;
  ~RamoDelCompito();

 private:
  boost::asio::any_io_executor ramo_;
};

class SegnoDelCompito {
 public:
  SegnoDelCompito();
  SegnoDelCompito(const SegnoDelCompito&) = delete;
  SegnoDelCompito& operator=(const SegnoDelCompito&) = delete;

  template <class T>
  [[nodiscard]] boost::asio::awaitable<T> entro(boost::asio::awaitable<T> lavoro) {
    auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
    const Segnato segnato(stato_, strand);
    if constexpr (std::is_void_v<T>) {
      co_await run_on(std::move(strand), std::move(lavoro));
    } else {
      co_return co_await run_on(std::move(strand), std::move(lavoro));
    }
  }

  // Whether the running work was handed to `entro`.
  [[nodiscard]] boost::asio::awaitable<bool> vale() const;

 private:
  struct Stato {
    std::mutex mutex;
    std::vector<boost::asio::any_io_executor> segnati;
  };

  // The work's strand among the flagged ones until the work ends, however it ends. It shares the
  // flag's state: a work's frame may be destroyed after the owner of the flag, when the runtime
  // that held it is torn down.
  class Segnato {
   public:
    Segnato(std::shared_ptr<Stato> stato, boost::asio::any_io_executor strand);
    Segnato(const Segnato&) = delete;
    Segnato& operator=(const Segnato&) = delete;
    ~Segnato();

   private:
    std::shared_ptr<Stato> stato_;
    boost::asio::any_io_executor strand_;
  };

  std::shared_ptr<Stato> stato_;
};

}  // namespace qv::esecuzione

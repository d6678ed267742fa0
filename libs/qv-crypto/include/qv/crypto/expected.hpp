#pragma once
// The one early-return helper for std::expected results, and its form for coroutines.
//
//   QV_TRY(auto key, parse_key(text));                // binds the value or returns the error
//   QV_TRY_VOID(check(text));                         // returns the error, if any
//   QV_CO_TRY(auto list, co_await fetch_list(net));   // the same with co_return
//   QV_CO_TRY_VOID(co_await publish(net));
//
// The error converts to the caller's error type through its converting constructor.

#include <expected>
#include <utility>

#define QV_CONCAT_INNER(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT_INNER(a, b)

#define QV_TRY_IMPL(tmp, decl, expr)                                \
  auto tmp = (expr);                                                \
  if (!tmp) return std::unexpected(std::move(tmp).error());         \
  decl = std::move(*tmp)

#define QV_TRY(decl, expr) QV_TRY_IMPL(QV_CONCAT(qv_try_, __LINE__), decl, expr)

#define QV_TRY_VOID(expr)                                                       \
  do {                                                                          \
    auto qv_try_void_ = (expr);                                                 \
    if (!qv_try_void_) return std::unexpected(std::move(qv_try_void_).error()); \
  } while (false)

#define QV_CO_TRY_IMPL(tmp, decl, expr)                             \
  auto tmp = (expr);                                                \
  if (!tmp) co_return std::unexpected(std::move(tmp).error());      \
  decl = std::move(*tmp)

#define QV_CO_TRY(decl, expr) QV_CO_TRY_IMPL(QV_CONCAT(qv_co_try_, __LINE__), decl, expr)

#define QV_CO_TRY_VOID(expr)                                                             \
  do {                                                                                   \
    auto qv_co_try_void_ = (expr);                                                       \
    if (!qv_co_try_void_) co_return std::unexpected(std::move(qv_co_try_void_).error()); \
  } while (false)

#pragma once
// Failures as values: an Error carries a message and the chain of causes
// beneath it; callers wrap lower-level errors with their own context.

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace velkran {

struct Error {
  std::string message;              // the outermost message
  std::vector<std::string> causes;  // from the nearest cause to the root cause
  bool reported = false;            // already shown to the user; only the exit status remains
  int exit_status = 1;              // the program's exit status when this error ends it (124: timed out)

  // Returns a new error whose message is `context` and whose first cause is this one.
  Error wrap(std::string context) const&;
  Error wrap(std::string context) &&;
};

template <typename T = void>
using Result = std::expected<T, Error>;

// Builds an error from a format string.
template <typename... Args>
Error make_error(fmt::format_string<Args...> format, Args&&... args) {
  return Error{fmt::format(format, std::forward<Args>(args)...), {}};
}

// Builds an unexpected value from a format string, for `return fail(...)`.
template <typename... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(make_error(format, std::forward<Args>(args)...));
}

// An error whose message the command has already printed: the entry point
// prints nothing more and exits with status 1.
inline Error already_reported() { return Error{"", {}, true}; }

// Adds a context message over the error of `result`, leaving a value untouched.
template <typename T>
Result<T> with_context(Result<T> result, std::string context) {
  if (result) return result;
  return std::unexpected(std::move(result.error()).wrap(std::move(context)));
}

// Passes the error of a Result-returning expression on to the caller:
//   TRY(write_file(path, text));
// The enclosing function returns a Result of any value type.
#define TRY(expression_)                                   \
  do {                                                     \
    auto&& velkran_try_result_ = (expression_);            \
    if (!velkran_try_result_) {                            \
      return ::std::unexpected(                            \
          ::std::move(velkran_try_result_).error());       \
    }                                                      \
  } while (false)

#define VELKRAN_TRY_CONCAT_INNER_(a_, b_) a_##b_
#define VELKRAN_TRY_CONCAT_(a_, b_) VELKRAN_TRY_CONCAT_INNER_(a_, b_)

#define VELKRAN_TRY_ASSIGN_IMPL_(target_, expression_, result_) \
  auto&& result_ = (expression_);                               \
  if (!result_) {                                               \
    return ::std::unexpected(::std::move(result_).error());     \
  }                                                             \
  target_ = ::std::move(*result_)

// Takes the value of a Result-returning expression or passes its error on
// (it expands to several statements: under an `if`, write braces):
//   TRY_ASSIGN(auto head, git::head_commit(dir));
//   TRY_ASSIGN(existing, read_value(path));
#define TRY_ASSIGN(target_, expression_) \
  VELKRAN_TRY_ASSIGN_IMPL_(target_, expression_, VELKRAN_TRY_CONCAT_(velkran_try_assign_, __LINE__))

// Formats an error for the console: "Error: ..." and the "Caused by:" block.
std::string format_error(const Error& error);

}  // namespace velkran

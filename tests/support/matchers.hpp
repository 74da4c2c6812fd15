// gMock matchers for tessary errors. Each accepts an Error or a Result<T> (which must hold an
// error to match).
#pragma once

#include <gmock/gmock.h>

#include <expected>
#include <type_traits>

#include "tessary/error.hpp"

namespace tessary::testing {

namespace detail {
inline const Error* ErrorOf(const Error& error) { return &error; }
template <class T>
const Error* ErrorOf(const Result<T>& result) {
  return result.has_value() ? nullptr : &result.error();
}
}  // namespace detail

/// An error that is, or wraps, ErrNotFound.
MATCHER(IsNotFound, "is an error that matches ErrNotFound") {
  const Error* error = detail::ErrorOf(arg);
  if (error == nullptr) {
    *result_listener << "which holds no error";
    return false;
  }
  *result_listener << "whose message is \"" << error->Message() << "\"";
  return error->Is(ErrNotFound);
}

/// An error that is itself an HTTPError with status `status`.
MATCHER_P(IsHTTPError, status, "is an HTTPError with status " + ::testing::PrintToString(status)) {
  const Error* error = detail::ErrorOf(arg);
  if (error == nullptr) {
    *result_listener << "which holds no error";
    return false;
  }
  const auto* http = error->As<HTTPError>();
  if (http == nullptr) {
    *result_listener << "which is not an HTTPError: \"" << error->Message() << "\"";
    return false;
  }
  *result_listener << "whose status is " << http->StatusCode;
  return http->StatusCode == status;
}

}  // namespace tessary::testing

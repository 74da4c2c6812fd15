// Context: the caller's cancellation context, passed to every fetch. A Context is a cheap handle to
// shared state; copies see the same state. All operations are safe to call from several threads.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "tessary/error.hpp"
#include "tessary/export.hpp"

namespace tessary {

class TESSARY_EXPORT Context {
 public:
  using Clock = std::chrono::steady_clock;
  /// Cancels the context it came with (and its children). Idempotent and thread-safe.
  using CancelFunc = std::function<void()>;

  /// A context that is never done and has no deadline. The default-constructed Context is the same.
  static Context Background();
  /// A child that is done when `cancel` is called or when the parent is done.
  static std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  /// A child that is also done once `deadline` has passed (the earlier of it and the parent's).
  static std::pair<Context, CancelFunc> WithDeadline(const Context& parent,
                                                     Clock::time_point deadline);
  static std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);
  /// A child that is also done, with ErrCanceled, once `token` is stopped (at once when it already
  /// is), so a std::jthread's request_stop() cancels the fetches made with it. Its OnCancel
  /// callbacks then run from the thread that calls request_stop(). A token without a stop state
  /// never makes it done.
  static Context FromStopToken(const Context& parent, std::stop_token token);
  /// The same with Background() as the parent.
  static Context FromStopToken(std::stop_token token);

  Context();

  /// True once the context is cancelled or past its deadline.
  bool Done() const;
  /// The reason once done (ErrCanceled, ErrDeadlineExceeded or the parent's reason), else empty.
  std::optional<Error> Err() const;
  /// The effective deadline: the earliest of this context's and its ancestors'.
  std::optional<Clock::time_point> Deadline() const;

  /// Waits for `duration` or until the context is done, whichever comes first. Returns true when
  /// the full duration passed, false when the context became done first.
  bool WaitFor(std::chrono::nanoseconds duration) const;

  /// A registration of a callback that runs once when the context is cancelled (from the thread
  /// that cancels it, or at once when it already is). Destroying the registration unregisters it;
  /// after the destructor returns the callback is not running and will not run. Deadlines do not
  /// fire callbacks: code that waits honours Deadline() itself.
  class TESSARY_EXPORT Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept;
    Registration& operator=(Registration&&) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class Context;
    struct Impl;
    std::unique_ptr<Impl> impl_;
  };
  [[nodiscard]] Registration OnCancel(std::function<void()> callback) const;

  struct State;

 private:
  static std::pair<Context, CancelFunc> Child(const Context& parent,
                                              std::optional<Clock::time_point> deadline);
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;  // null for Background
};

}  // namespace tessary

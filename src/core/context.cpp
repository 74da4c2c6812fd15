#include "tessary/context.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tessary {

// Shared cancellation state. Callbacks run outside the lock, one at a time, from the thread that
// makes the context done; `running_` lets a Registration's destructor wait for a running callback.
struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Error> err;
  std::optional<Clock::time_point> deadline;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t next_id = 1;
  std::uint64_t running = 0;
  std::thread::id running_thread;
  std::shared_ptr<State> parent;     // keeps the parent alive while the child is
  Registration parent_registration;  // the parent's callback that cancels this child
  // Cancels this context when a std::stop_token is stopped. Declared last so that it unregisters
  // first when the state goes away.
  std::unique_ptr<std::stop_callback<CancelFunc>> stop_link;

  // Makes the context done with `reason` (the first reason wins) and runs the callbacks.
  void Finish(const Error& reason) {
    std::unique_lock lock(mu);
    if (err) return;
    err = reason;
    cv.notify_all();
    while (!callbacks.empty()) {
      auto node = callbacks.extract(callbacks.begin());
      running = node.key();
      running_thread = std::this_thread::get_id();
      lock.unlock();
      node.mapped()();
      lock.lock();
      running = 0;
      cv.notify_all();
    }
    // The parent no longer needs to reach this child.
    Registration detach = std::move(parent_registration);
    lock.unlock();
  }

  // Latches ErrDeadlineExceeded once the deadline has passed.
  bool CheckDeadline() {
    std::optional<Clock::time_point> d;
    {
      std::lock_guard lock(mu);
      if (err) return true;
      d = deadline;
    }
    if (d && Clock::now() >= *d) {
      Finish(ErrDeadlineExceeded);
      return true;
    }
    return false;
  }
};

struct Context::Registration::Impl {
  std::weak_ptr<State> state;
  std::uint64_t id = 0;
};

Context::Registration::Registration(Registration&&) noexcept = default;
Context::Registration& Context::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    Registration old(std::move(*this));
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Context::Registration::~Registration() {
  if (!impl_) return;
  auto state = impl_->state.lock();
  if (!state) return;
  std::unique_lock lock(state->mu);
  if (state->callbacks.erase(impl_->id) > 0) return;
  // The callback may be running in another thread right now; wait until it has returned.
  state->cv.wait(lock, [&] {
    return state->running != impl_->id || state->running_thread == std::this_thread::get_id();
  });
}

Context::Context() = default;

Context Context::Background() { return Context(); }

std::pair<Context, Context::CancelFunc> Context::Child(const Context& parent,
                                                       std::optional<Clock::time_point> deadline) {
  auto state = std::make_shared<State>();
  auto parent_deadline = parent.Deadline();
  if (parent_deadline && (!deadline || *parent_deadline < *deadline)) deadline = parent_deadline;
  state->deadline = deadline;
  state->parent = parent.state_;
  std::weak_ptr<State> weak = state;
  if (parent.state_) {
    // A parent that is done makes the child done with the parent's reason.
    Registration reg = parent.OnCancel([weak, p = std::weak_ptr<State>(parent.state_)] {
      auto child = weak.lock();
      auto par = p.lock();
      if (!child || !par) return;
      std::optional<Error> reason;
      {
        std::lock_guard lock(par->mu);
        reason = par->err;
      }
      child->Finish(reason ? *reason : ErrCanceled);
    });
    std::lock_guard lock(state->mu);
    if (!state->err) state->parent_registration = std::move(reg);
  }
  CancelFunc cancel = [weak] {
    if (auto s = weak.lock()) s->Finish(ErrCanceled);
  };
  return {Context(std::move(state)), std::move(cancel)};
}

std::pair<Context, Context::CancelFunc> Context::WithCancel(const Context& parent) {
  return Child(parent, std::nullopt);
}

std::pair<Context, Context::CancelFunc> Context::WithDeadline(const Context& parent,
                                                              Clock::time_point deadline) {
  return Child(parent, deadline);
}

std::pair<Context, Context::CancelFunc> Context::WithTimeout(const Context& parent,
                                                             Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

Context Context::FromStopToken(const Context& parent, std::stop_token token) {
  auto [ctx, cancel] = Child(parent, std::nullopt);
  if (token.stop_possible()) {
    // Runs `cancel` at once when the token is already stopped. Nothing else sees the new state
    // yet, so the link is stored without the lock.
    ctx.state_->stop_link =
        std::make_unique<std::stop_callback<CancelFunc>>(std::move(token), std::move(cancel));
  }
  return ctx;
}

Context Context::FromStopToken(std::stop_token token) {
  return FromStopToken(Background(), std::move(token));
}

bool Context::Done() const { return state_ && state_->CheckDeadline(); }

std::optional<Error> Context::Err() const {
  if (!state_ || !state_->CheckDeadline()) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->err;
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool Context::WaitFor(std::chrono::nanoseconds duration) const {
  auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(duration);
  if (!state_) {
    std::this_thread::sleep_until(until);
    return true;
  }
  {
    std::unique_lock lock(state_->mu);
    bool deadline_first = state_->deadline && *state_->deadline <= until;
    auto wake = deadline_first ? *state_->deadline : until;
    state_->cv.wait_until(lock, wake, [&] { return state_->err.has_value(); });
    if (state_->err) return false;
    if (!deadline_first) return true;
  }
  state_->CheckDeadline();
  return false;
}

Context::Registration Context::OnCancel(std::function<void()> callback) const {
  Registration reg;
  if (!state_) return reg;
  std::unique_lock lock(state_->mu);
  if (state_->err) {
    lock.unlock();
    callback();
    return reg;
  }
  reg.impl_ = std::make_unique<Registration::Impl>();
  reg.impl_->state = state_;
  reg.impl_->id = state_->next_id++;
  state_->callbacks.emplace(reg.impl_->id, std::move(callback));
  return reg;
}

}  // namespace tessary

#pragma once
// The host store of an on-demand road under fault injection: the real store, except that once
// armed its N-th call fails (as engine::testing::FailingKeyValueStore fails it, counted from the
// arming), or that every commit is refused (the batch rolled back, StorageError) while asked.
// Calls come from the main thread and from pool threads; they are taken one at a time. The real
// store must outlive it.

#include <memory>
#include <mutex>
#include <optional>

#include "engine/storage/FailingKeyValueStore.h"
#include "engine/storage/KeyValueStore.h"

namespace vemlo::testing {

class FaultyHostStore final : public engine::KeyValueStore {
 public:
  explicit FaultyHostStore(engine::KeyValueStore& real) : real_(real) {}

  // Fails call `n` from now (from 1); 0 fails nothing.
  void FailCallAt(int n) {
    const std::scoped_lock lock(mutex_);
    failing_.emplace(real_, n);
  }
  void RefuseCommits(bool refuse) {
    const std::scoped_lock lock(mutex_);
    refuse_commits_ = refuse;
  }
  // Whether the failing call was reached.
  [[nodiscard]] bool Failed() const {
    const std::scoped_lock lock(mutex_);
    return failing_ && failing_->Failed();
  }

  [[nodiscard]] bool IsValid() const override { return real_.IsValid(); }
  [[nodiscard]] bool HasKey(engine::ByteSpan key) const override {
    const std::scoped_lock lock(mutex_);
    return Target().HasKey(key);
  }
  [[nodiscard]] engine::Bytes Get(engine::ByteSpan key) const override {
    const std::scoped_lock lock(mutex_);
    return Target().Get(key);
  }
  bool Put(engine::ByteSpan key, engine::ByteSpan value) override {
    const std::scoped_lock lock(mutex_);
    return Target().Put(key, value);
  }
  bool Remove(engine::ByteSpan key) override {
    const std::scoped_lock lock(mutex_);
    return Target().Remove(key);
  }
  void Reset() override {
    const std::scoped_lock lock(mutex_);
    Target().Reset();
  }
  void BeginBatch() override {
    const std::scoped_lock lock(mutex_);
    Target().BeginBatch();
  }
  void CommitBatch() override {
    const std::scoped_lock lock(mutex_);
    if (refuse_commits_) {
      Target().RollBackBatch();
      throw engine::StorageError("the disk is full: the batch was rolled back");
    }
    Target().CommitBatch();
  }
  void RollBackBatch() noexcept override {
    const std::scoped_lock lock(mutex_);
    Target().RollBackBatch();
  }

 private:
  engine::KeyValueStore& Target() const { return failing_ ? static_cast<engine::KeyValueStore&>(*failing_) : real_; }

  engine::KeyValueStore& real_;
  mutable std::mutex mutex_;
  mutable std::optional<engine::testing::FailingKeyValueStore> failing_;
  bool refuse_commits_ = false;
};

}  // namespace vemlo::testing

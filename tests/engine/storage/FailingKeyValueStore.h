#pragma once
// A key-value store double for fault injection: a real store, except that its N-th call fails,
// once. Calls are counted in the order they are made: HasKey, Get, Put, Reset, BeginBatch,
// EndBatch. A failing read or reset raises StorageError, a failing Put is refused (false), a
// failing batch begin raises, and a failing batch end still ends the real batch, then raises (a
// commit reported failed). Like a real store, the end of a batch in which a write was refused
// raises too. For one thread; the real store must outlive it.

#include <string>

#include "engine/storage/KeyValueStore.h"

namespace engine::testing {

class FailingKeyValueStore final : public KeyValueStore {
 public:
  // Fails call number `failAt` (from 1); 0 fails nothing.
  FailingKeyValueStore(KeyValueStore& real, int failAt) : real_(real), fail_at_(failAt) {}

  [[nodiscard]] int Calls() const noexcept { return calls_; }
  [[nodiscard]] bool Failed() const noexcept { return fail_at_ > 0 && calls_ >= fail_at_; }

  [[nodiscard]] bool IsValid() const override { return real_.IsValid(); }
  [[nodiscard]] bool HasKey(ByteSpan key) const override {
    if (Fails()) throw Injected("HasKey");
    return real_.HasKey(key);
  }
  [[nodiscard]] Bytes Get(ByteSpan key) const override {
    if (Fails()) throw Injected("Get");
    return real_.Get(key);
  }
  bool Put(ByteSpan key, ByteSpan value) override {
    const bool kept = !Fails() && real_.Put(key, value);
    if (!kept && depth_ > 0) refused_in_batch_ = true;
    return kept;
  }
  void Reset() override {
    if (Fails()) throw Injected("Reset");
    real_.Reset();
  }
  void BeginBatch() override {
    if (Fails()) throw Injected("BeginBatch");
    real_.BeginBatch();
    if (depth_++ == 0) refused_in_batch_ = false;
  }
  void EndBatch() override {
    const bool fails = Fails();
    real_.EndBatch();
    if (depth_ == 0) return;
    if (--depth_ > 0) {
      refused_in_batch_ = refused_in_batch_ || fails;  // reported by the outermost end
      return;
    }
    if (fails) throw Injected("EndBatch");
    if (refused_in_batch_) throw StorageError("a write inside the batch was refused");
  }

 private:
  bool Fails() const { return ++calls_ == fail_at_; }
  StorageError Injected(const char* call) const {
    return StorageError("injected failure of call " + std::to_string(calls_) + " (" + call + ")");
  }

  KeyValueStore& real_;
  int fail_at_;
  mutable int calls_ = 0;
  int depth_ = 0;
  bool refused_in_batch_ = false;
};

}  // namespace engine::testing

#pragma once
// A key-value store double for fault injection: a real store, except that its N-th call fails,
// once. Calls are counted in the order they are made: HasKey, Get, Put, Remove, Reset,
// BeginBatch, CommitBatch (a rollback cannot fail and is not counted). A failing read or reset
// raises StorageError, a failing Put or Remove is refused (false), a failing batch begin raises,
// and a failing commit rolls the real batch back, then raises. Like a real store, a batch in
// which a write was refused is rolled back by its commit, which raises. For one thread; the real
// store must outlive it.

#include <string>
#include <vector>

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
  bool Put(ByteSpan key, ByteSpan value) override { return Kept(!Fails() && real_.Put(key, value)); }
  bool Remove(ByteSpan key) override { return Kept(!Fails() && real_.Remove(key)); }
  void Reset() override {
    if (Fails()) throw Injected("Reset");
    real_.Reset();
  }
  void BeginBatch() override {
    if (Fails()) throw Injected("BeginBatch");
    real_.BeginBatch();
    refused_.push_back(false);
  }
  void CommitBatch() override {
    const bool fails = Fails();
    if (refused_.empty()) return real_.CommitBatch();
    const bool refused = refused_.back();
    refused_.pop_back();
    if (fails || refused) {
      real_.RollBackBatch();
      if (fails) throw Injected("CommitBatch");
      throw StorageError("the batch was rolled back: a write inside it was refused");
    }
    real_.CommitBatch();
  }
  void RollBackBatch() noexcept override {
    real_.RollBackBatch();
    if (!refused_.empty()) refused_.pop_back();
  }

 private:
  bool Fails() const { return ++calls_ == fail_at_; }
  bool Kept(bool kept) {
    if (!kept && !refused_.empty()) refused_.back() = true;
    return kept;
  }
  StorageError Injected(const char* call) const {
    return StorageError("injected failure of call " + std::to_string(calls_) + " (" + call + ")");
  }

  KeyValueStore& real_;
  int fail_at_;
  mutable int calls_ = 0;
  std::vector<bool> refused_;  // per open batch, innermost last: whether a write in it was refused
};

}  // namespace engine::testing

#pragma once
// Something that holds a resource or a registration until it is disposed.

namespace engine {

class Disposable {
 public:
  virtual ~Disposable() = default;
  virtual void Dispose() = 0;
};

}  // namespace engine

#pragma once
// Lends an object of the test's own (on the stack, a fixture member, the fake
// itself) to a layer whose backend is swapped as a shared_ptr, for the life of
// this guard; the backend it replaced comes back when the guard ends. The
// layer does not own the object, so the guard must end before the object:
// declare it after the object, or as the fake's last member.
#include <memory>

namespace hixtest {

template <typename Backend>
class Lent {
 public:
  using Setter = std::shared_ptr<Backend> (*)(std::shared_ptr<Backend>);

  Lent(Setter set, Backend* object) : set_(set) {
    // An aliasing pointer without an owner: nothing is freed when it goes.
    previous_ = set_(std::shared_ptr<Backend>(std::shared_ptr<Backend>(), object));
  }
  ~Lent() { set_(std::move(previous_)); }
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;

 private:
  Setter set_;
  std::shared_ptr<Backend> previous_;
};

}  // namespace hixtest

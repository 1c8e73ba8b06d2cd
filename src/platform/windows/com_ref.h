// One reference on a COM object, released when the holder goes. mingw's own
// smart pointer loses its object when moved into a Result, so the back ends
// of this folder hold COM objects through this one.
#pragma once

#include <utility>

namespace murmex::platform::windows {

template <typename T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller already holds (a fresh object).
  explicit ComRef(T* adopted) : object_(adopted) {}
  static ComRef adopt(T* object) { return ComRef(object); }
  ComRef(const ComRef& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComRef() { reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Where a COM call writes a new reference; lets go of the old one first.
  T** put() {
    reset();
    return &object_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  void reset() {
    if (object_) std::exchange(object_, nullptr)->Release();
  }

 private:
  T* object_ = nullptr;
};

}  // namespace murmex::platform::windows

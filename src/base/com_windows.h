// COM for the shell calls: an apartment per thread that asks for one, and the release of an
// interface pointer on every way out. Windows only, included after <windows.h>.
#pragma once

#include <objbase.h>

#include <utility>

// COM for this thread, released on every way out, but only when it was taken.
class ComApartment {
 public:
  ComApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (ok_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool ok_;
};

// Owns one reference to a COM interface.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComRef& operator=(ComRef&&) = delete;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p_) p_->Release();
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  T** put() { return &p_; }  // for a call that hands out an interface of this type
  void** out() { return reinterpret_cast<void**>(&p_); }  // for one that takes its IID

 private:
  T* p_ = nullptr;
};

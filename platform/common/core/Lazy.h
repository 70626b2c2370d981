// A process-wide object built on first use, so that nothing reads files or logs during static
// initialisation.
#pragma once

#include <memory>
#include <mutex>

namespace vornapp {

template <typename T>
class Lazy {
  public:
    T* operator->() { return &get(); }
    T& operator*() { return get(); }
    T& get() {
        std::call_once(m_once, [this] { m_object = std::make_unique<T>(); });
        return *m_object;
    }

  private:
    std::once_flag m_once;
    std::unique_ptr<T> m_object;
};

}  // namespace vornapp

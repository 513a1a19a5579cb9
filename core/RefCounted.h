#pragma once
// Intrusive reference counting for objects shared between threads (pictures, message
// records). The count starts at 0, every Ref raises it, and the object deletes itself when
// the last Ref lets go. The count is atomic; the object's own data needs its own guard.

#include <atomic>
#include <cstddef>
#include <utility>

namespace zavrik {

class RefCounted {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }

    // Raises the count only while someone still holds the object: false once the count has
    // fallen to 0 (its destruction has begun). For finding an object through a link that
    // its destructor clears, where a plain AddRef could revive a dying object.
    bool TryAddRef() const {
        int count = count_.load(std::memory_order_relaxed);
        while (count > 0) {
            if (count_.compare_exchange_weak(count, count + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }

    // Deletes the object when this was the last reference.
    void Release() const {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }

    int RefCount() const { return count_.load(std::memory_order_relaxed); }

protected:
    RefCounted() = default;
    // Only Release destroys: derived objects live on the heap and are held by Refs.
    virtual ~RefCounted() = default;

private:
    mutable std::atomic<int> count_{0};
};

template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    explicit Ref(T* object) : object_(object) {
        if (object_) {
            object_->AddRef();
        }
    }
    Ref(const Ref& other) : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <typename U>
    Ref(const Ref<U>& other) : Ref(other.get()) {}

    ~Ref() { reset(); }

    Ref& operator=(const Ref& other) {
        Ref(other).swap(*this);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        Ref(std::move(other)).swap(*this);
        return *this;
    }

    void reset(T* object = nullptr) {
        if (object) {
            object->AddRef();
        }
        T* old = std::exchange(object_, object);
        if (old) {
            old->Release();
        }
    }

    void swap(Ref& other) noexcept { std::swap(object_, other.object_); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    friend bool operator==(const Ref& a, const Ref& b) { return a.object_ == b.object_; }

private:
    T* object_ = nullptr;
};

// Creates a counted object already held by its first Ref.
template <typename T, typename... Args>
Ref<T> MakeRef(Args&&... args) {
    return Ref<T>(new T(std::forward<Args>(args)...));
}

}  // namespace zavrik

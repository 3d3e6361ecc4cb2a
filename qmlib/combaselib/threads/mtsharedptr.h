// The reference-counted, lock-guarded handle of the objects that cross threads (contacts, incoming
// messages). Every handle to one object shares one block: the count, the object's own recursive lock
// and the object (inside the block when it was made with make/mt_make_shared, beside it otherwise).
// Copying a handle is thread-safe; the object is read and changed only inside a SafeAccessAs scope,
// which holds the object's lock. The last handle that goes away deletes the object.
#pragma once

#include "qmlib/combaselib/threads/qmmutex.h"

#include <QHashFunctions>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>

// Run-time checked conversion between classes of one object (down-cast or cross-cast); null when the
// object is not a To. A null source is a broken internal condition and stops the process.
template <typename From, typename To>
struct test_cast {
    explicit test_cast(From* p) {
        if (!p)
            std::abort();
        if constexpr (std::is_convertible_v<From*, To*>) {
            value = p;
        } else if constexpr (requires { static_cast<To*>(p); }) {
            // Most objects are asked for as their own class: that needs no search of the hierarchy.
            value = typeid(*p) == typeid(To) ? static_cast<To*>(p) : dynamic_cast<To*>(p);
        } else {
            value = dynamic_cast<To*>(p);
        }
    }
    To* value = nullptr;
    operator To*() const { return value; }
};

template <typename T, typename M = QMMutex>
class mt_shared_ptr {
    // The object's lock lives in the block, so locking an object touches the memory the handle
    // already points at.
    class Lock final : public QMMutex {
    public:
        void lock() override { m_.lock(); }
        void unlock() override { m_.unlock(); }
        void release() override {} // owned by its block

    private:
        std::recursive_mutex m_;
    };

    struct Block {
        Block() = default;
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        // The object goes before its lock.
        ~Block() {
            if (object && destroy)
                destroy(object);
        }
        Lock lock;
        T* object = nullptr;
        void (*destroy)(T*) = nullptr; // null when the object lives in the block
    };

    template <typename Y>
    struct BlockWith : Block {
        template <typename... A>
        explicit BlockWith(A&&... args) : value(std::forward<A>(args)...) {
            this->object = &value;
        }
        ~BlockWith() { this->object = nullptr; }
        Y value;
    };

    explicit mt_shared_ptr(std::shared_ptr<Block> block) : block_(std::move(block)) {}

public:
    // An empty handle.
    mt_shared_ptr() = default;
    // Takes ownership of a new heap object (null gives an empty handle).
    template <typename Y>
    explicit mt_shared_ptr(Y* object) {
        if (!object)
            return;
        block_ = std::make_shared<Block>();
        block_->object = object;
        block_->destroy = [](T* p) { delete static_cast<Y*>(p); };
    }
    // A handle around a new Y built inside the handle's block: one allocation for count, lock and
    // object.
    template <typename Y, typename... A>
    static mt_shared_ptr make(A&&... args) {
        return mt_shared_ptr(
            std::shared_ptr<Block>(std::make_shared<BlockWith<Y>>(std::forward<A>(args)...)));
    }
    mt_shared_ptr(const mt_shared_ptr&) = default;
    mt_shared_ptr(mt_shared_ptr&&) noexcept = default;
    mt_shared_ptr& operator=(const mt_shared_ptr&) = default;
    mt_shared_ptr& operator=(mt_shared_ptr&&) noexcept = default;

    // Drops this handle's reference; the last one deletes the object, then its lock. The handle is empty
    // afterwards.
    void unref() { block_.reset(); }
    bool isNull() const { return !block_; }
    explicit operator bool() const { return bool(block_); }
    // Number of handles on the object (0 for an empty handle).
    long useCount() const { return block_.use_count(); }

    // The object without its lock. Only for identity (comparing, hashing, logging); use SafeAccessAs
    // to read or change it.
    T* unsafeGet() const { return block_ ? block_->object : nullptr; }
    // Asks the processor to bring the block (count, lock and the head of an object made in it) into
    // the cache, for a walk that will lock this handle soon. Reads and changes nothing.
    void prefetch() const {
        const char* at = reinterpret_cast<const char*>(block_.get());
        if (!at)
            return;
        for (int offset = -16; offset < 240; offset += 64) // from the count before the block
            __builtin_prefetch(at + offset);
    }
    // The object's lock, null for an empty handle.
    QMMutex* mutex() const { return block_ ? &block_->lock : nullptr; }

    friend bool operator==(const mt_shared_ptr& a, const mt_shared_ptr& b) { return a.block_ == b.block_; }
    friend bool operator!=(const mt_shared_ptr& a, const mt_shared_ptr& b) { return a.block_ != b.block_; }
    // Ordered by identity, so handles can key a QMMap.
    friend bool operator<(const mt_shared_ptr& a, const mt_shared_ptr& b) {
        return std::less<const void*>()(a.block_.get(), b.block_.get());
    }
    friend size_t qHash(const mt_shared_ptr& h, size_t seed = 0) { return ::qHash(h.block_.get(), seed); }

    // Holds the object's lock for its scope and offers the object as a U (the handle's class, or one
    // derived from it or beside it). The object is null for a null or empty handle and when the object
    // is not a U; the lock is held whenever the handle has an object, even then. Nested scopes on one
    // thread do not block (the lock is recursive). The handle must outlive the scope.
    template <typename U = T>
    class SafeAccessAs {
    public:
        explicit SafeAccessAs(const mt_shared_ptr* handle) : handle_(handle) {
            if (!handle_ || !handle_->block_)
                return;
            lock_ = &handle_->block_->lock;
            lock_->lock();
            if (T* raw = handle_->block_->object)
                object_ = test_cast<T, U>(raw).value;
        }
        explicit SafeAccessAs(const mt_shared_ptr& handle) : SafeAccessAs(&handle) {}
        ~SafeAccessAs() {
            if (lock_)
                lock_->unlock();
        }
        SafeAccessAs(const SafeAccessAs&) = delete;
        SafeAccessAs& operator=(const SafeAccessAs&) = delete;

        U* object() const { return object_; }
        U* operator->() const { return object_; }
        explicit operator bool() const { return object_ != nullptr; }

    private:
        const mt_shared_ptr* handle_ = nullptr;
        Lock* lock_ = nullptr;
        U* object_ = nullptr;
    };

private:
    std::shared_ptr<Block> block_;
};

// Makes a handle around a new object: mt_make_shared<MMPContact>(args...).
template <typename T, typename... A>
mt_shared_ptr<T, QMMutex> mt_make_shared(A&&... args) {
    return mt_shared_ptr<T, QMMutex>::template make<T>(std::forward<A>(args)...);
}

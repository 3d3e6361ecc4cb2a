// A ring of bytes between one writer and one reader on different threads, mapped twice in a row in
// memory so that any block up to the ring's size lies contiguous at the read or write position: an audio
// callback copies a whole block in one go and never waits, allocates or wraps.
#pragma once

#include <atomic>
#include <cstddef>

namespace media {

class ByteRing {
public:
    ByteRing() = default;
    ~ByteRing();
    ByteRing(const ByteRing&) = delete;
    ByteRing& operator=(const ByteRing&) = delete;

    // At least `bytes`, enlarged to whole pages. False (and no ring) when the memory cannot be mapped.
    bool create(size_t bytes);
    void destroy();
    bool valid() const { return base_ != nullptr; }
    size_t size() const { return size_; }

    // Bytes held; free space.
    size_t count() const { return count_.load(std::memory_order_acquire); }
    size_t space() const { return size_ - count(); }
    // The writer's side: write at writePosition() (contiguous for up to space() bytes), then commit.
    char* writePosition() const { return base_ + write_; }
    void commit(size_t bytes);
    // The reader's side: read at readPosition() (contiguous for up to count() bytes), then consume.
    const char* readPosition() const { return base_ + read_; }
    void consume(size_t bytes);
    // Only while neither side runs.
    void clear();

private:
    char* base_ = nullptr;
    size_t size_ = 0;
    size_t read_ = 0, write_ = 0; // each side's own position
    std::atomic<size_t> count_{0};
};

} // namespace media

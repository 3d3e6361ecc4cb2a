/*
 * Maps one memory file twice, back to back, and moves the two positions through it modulo the
 * ring's size. The shared count_ tells each side how far it may go; neither commit nor consume
 * checks its argument against it.
 */
#include "media/qtaudio/bytering.h"

#include <sys/mman.h>
#include <unistd.h>

namespace media {

ByteRing::~ByteRing() {
    destroy();
}

bool ByteRing::create(size_t bytes) {
    destroy();
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Mappings work in whole pages: with 4096-byte pages, 2048 becomes 4096 and 4097 becomes 8192.
    const size_t size = (bytes + page - 1) / page * page;
    const int fd = memfd_create("audio-ring", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ftruncate(fd, off_t(size)) == 0;
    // Reserve twice the size, then map the same pages into both halves.
    void* area = ok ? mmap(nullptr, 2 * size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
    ok = area != MAP_FAILED;
    if (ok) {
        char* base = static_cast<char*>(area);
        ok = mmap(base, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED &&
             mmap(base + size, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
        if (ok) {
            base_ = base;
            size_ = size;
        } else {
            munmap(area, 2 * size);
        }
    }
    // The mappings keep the memory alive without the descriptor.
    close(fd);
    clear();
    return ok;
}

void ByteRing::destroy() {
    if (base_)
        munmap(base_, 2 * size_);
    base_ = nullptr;
    size_ = 0;
    clear();
}

void ByteRing::commit(size_t bytes) {
    write_ = (write_ + bytes) % (size_ ? size_ : 1);
    // Raised only after the bytes are in place, so a reader that sees the new count also sees the
    // data.
    count_.fetch_add(bytes, std::memory_order_acq_rel);
}

void ByteRing::consume(size_t bytes) {
    read_ = (read_ + bytes) % (size_ ? size_ : 1);
    count_.fetch_sub(bytes, std::memory_order_acq_rel);
}

void ByteRing::clear() {
    read_ = write_ = 0;
    count_.store(0, std::memory_order_release);
}

} // namespace media

/*
 * Implements the stream over a C file handle; on a closed stream, reads return 0 and writes fail.
 */
#include "voip/base/stream.h"

namespace talk_base {

bool FileStream::Open(const std::string& path, const char* mode) {
    Close();
    file_ = std::fopen(path.c_str(), mode);
    return file_ != nullptr;
}

void FileStream::DisableBuffering() {
    // The C library requires this before any other operation on the file, so call it right after
    // Open.
    if (file_)
        std::setvbuf(file_, nullptr, _IONBF, 0);
}

bool FileStream::Write(const void* data, size_t len) {
    if (!file_)
        return false;
    return std::fwrite(data, 1, len, file_) == len;
}

size_t FileStream::Read(void* buffer, size_t len) {
    if (!file_)
        return 0;
    return std::fread(buffer, 1, len, file_);
}

void FileStream::Close() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool FileStream::Flush() {
    return file_ && std::fflush(file_) == 0;
}

} // namespace talk_base

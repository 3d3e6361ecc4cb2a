// Files of the call transport (logs, RTP dumps) behind a small stream interface. One thread at a time
// per stream, except where a log sink's lock guards it (logging.h).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace talk_base {

class StreamInterface {
public:
    virtual ~StreamInterface() = default;
    // true when all of `len` bytes went out.
    virtual bool Write(const void* data, size_t len) = 0;
    // Bytes read into `buffer` (0 at the end or on an error).
    virtual size_t Read(void* buffer, size_t len) = 0;
    virtual void Close() = 0;
};

class FileStream : public StreamInterface {
public:
    FileStream() = default;
    ~FileStream() override { Close(); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // `mode` as for fopen ("w", "wb", "rb").
    bool Open(const std::string& path, const char* mode);
    bool IsOpen() const { return file_ != nullptr; }
    void DisableBuffering();
    bool Write(const void* data, size_t len) override;
    size_t Read(void* buffer, size_t len) override;
    void Close() override;
    bool Flush();

private:
    std::FILE* file_ = nullptr;
};

} // namespace talk_base

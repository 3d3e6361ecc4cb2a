// Proxy settings of the call transport's TCP sockets and the wrapped password they carry. The password
// is kept in memory as given (the proxy needs it in the clear) and is never written to a log. A plain
// value; any thread.
#pragma once

#include "voip/base/socketaddress.h"

#include <memory>
#include <string>
#include <vector>

namespace talk_base {

class CryptStringImpl {
public:
    virtual ~CryptStringImpl() = default;
    virtual size_t GetLength() const = 0;
    // Copies the text into `dest`, then a zero byte when `nullterminate` is set.
    virtual void CopyTo(char* dest, bool nullterminate) const = 0;
    virtual std::string UrlEncode() const = 0;
    virtual CryptStringImpl* Copy() const = 0;
    virtual void CopyRawTo(std::vector<unsigned char>* dest) const = 0;
};

class CryptString {
public:
    CryptString() = default;
    explicit CryptString(const CryptStringImpl& impl) : impl_(impl.Copy()) {}
    CryptString(const CryptString& other) : impl_(other.impl_ ? other.impl_->Copy() : nullptr) {}
    CryptString& operator=(const CryptString& other) {
        if (this != &other)
            impl_.reset(other.impl_ ? other.impl_->Copy() : nullptr);
        return *this;
    }
    size_t GetLength() const { return impl_ ? impl_->GetLength() : 0; }
    // The text itself, for the socket that hands it to the proxy.
    std::string Reveal() const;

private:
    std::unique_ptr<CryptStringImpl> impl_;
};

enum ProxyType { PROXY_NONE = 0, PROXY_HTTPS = 1, PROXY_SOCKS5 = 2, PROXY_UNKNOWN = 3 };

struct ProxyInfo {
    ProxyType type = PROXY_NONE;
    SocketAddress address;
    std::string autoconfig_url;
    bool autodetect = false;
    std::string bypass_list;
    std::string username;
    CryptString password;
};

} // namespace talk_base

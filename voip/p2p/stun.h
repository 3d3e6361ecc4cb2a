// STUN messages of the P2P layer: the header of RFC 5389 (magic cookie, 12-byte transaction id), the
// 16-byte ids of RFC 3489 still read, and the attributes the layer speaks, including the relay
// protocol's own (RELAY-COOKIE, RELAY-TAG, OPTIONS, RELAY-KEY). Values; one thread at a time.
#pragma once

#include "voip/base/bytebuffer.h"
#include "voip/base/socketaddress.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cricket {

enum StunMessageType : uint16_t {
    STUN_BINDING_REQUEST = 0x0001,
    STUN_BINDING_RESPONSE = 0x0101,
    STUN_BINDING_ERROR_RESPONSE = 0x0111,
    STUN_SHARED_SECRET_REQUEST = 0x0002,
    STUN_SHARED_SECRET_RESPONSE = 0x0102,
    STUN_SHARED_SECRET_ERROR_RESPONSE = 0x0112,
    STUN_ALLOCATE_REQUEST = 0x0003,
    STUN_ALLOCATE_RESPONSE = 0x0103,
    STUN_ALLOCATE_ERROR_RESPONSE = 0x0113,
    STUN_SEND_REQUEST = 0x0004,
    STUN_SEND_RESPONSE = 0x0104,
    STUN_SEND_ERROR_RESPONSE = 0x0114,
    STUN_DATA_INDICATION = 0x0115,
};

enum StunAttributeType : uint16_t {
    STUN_ATTR_MAPPED_ADDRESS = 0x0001,
    STUN_ATTR_USERNAME = 0x0006,
    STUN_ATTR_MESSAGE_INTEGRITY = 0x0008,
    STUN_ATTR_ERROR_CODE = 0x0009,
    STUN_ATTR_UNKNOWN_ATTRIBUTES = 0x000A,
    STUN_ATTR_LIFETIME = 0x000D,
    STUN_ATTR_MAGIC_COOKIE = 0x000F, // RELAY-COOKIE
    STUN_ATTR_BANDWIDTH = 0x0010,
    STUN_ATTR_DESTINATION_ADDRESS = 0x0011,
    STUN_ATTR_SOURCE_ADDRESS2 = 0x0012,
    STUN_ATTR_DATA = 0x0013,
    STUN_ATTR_RELAY_TAG = 0x0019,
    STUN_ATTR_XOR_MAPPED_ADDRESS = 0x0020,
    STUN_ATTR_OPTIONS = 0x8001,
    STUN_ATTR_RELAY_KEY = 0x8002,
};

enum StunErrorCodes {
    STUN_ERROR_BAD_REQUEST = 400,
    STUN_ERROR_UNAUTHORIZED = 401,
    STUN_ERROR_UNKNOWN_ATTRIBUTE = 420,
    STUN_ERROR_STALE_CREDENTIALS = 430,
    STUN_ERROR_SERVER_ERROR = 500,
};

extern const char STUN_ERROR_REASON_BAD_REQUEST[];
extern const char STUN_ERROR_REASON_STALE_CREDENTIALS[];
extern const char STUN_ERROR_REASON_SERVER_ERROR[];

constexpr uint32_t kStunMagicCookie = 0x2112A442;
constexpr size_t kStunHeaderSize = 20;
constexpr size_t kStunTransactionIdLength = 12;
constexpr size_t kStunLegacyTransactionIdLength = 16;
constexpr uint8_t kStunAddressFamilyIPv4 = 1;

class StunAttribute {
public:
    virtual ~StunAttribute() = default;
    uint16_t type() const { return type_; }
    // The value's length without padding.
    uint16_t length() const { return length_; }
    // Reads the value and its padding.
    virtual bool Read(talk_base::ByteBuffer* buf) = 0;
    // Writes the value and its padding.
    virtual void Write(talk_base::ByteBuffer* buf) const = 0;

    // An attribute of a known type whose length keeps that type's rule; none otherwise.
    static std::unique_ptr<StunAttribute> Create(uint16_t type, uint16_t length);

protected:
    StunAttribute(uint16_t type, uint16_t length) : type_(type), length_(length) {}
    void SetLength(uint16_t length) { length_ = length; }
    bool ConsumePadding(talk_base::ByteBuffer* buf) const;
    void WritePadding(talk_base::ByteBuffer* buf) const;

private:
    uint16_t type_;
    uint16_t length_;
};

class StunAddressAttribute : public StunAttribute {
public:
    explicit StunAddressAttribute(uint16_t type) : StunAttribute(type, 8) {}
    uint8_t family() const { return family_; }
    uint16_t port() const { return port_; }
    uint32_t ip() const { return ip_; }
    void SetFamily(uint8_t family) { family_ = family; }
    void SetPort(uint16_t port) { port_ = port; }
    void SetIP(uint32_t ip) { ip_ = ip; }
    bool Read(talk_base::ByteBuffer* buf) override;
    void Write(talk_base::ByteBuffer* buf) const override;

protected:
    uint8_t family_ = kStunAddressFamilyIPv4;
    uint16_t port_ = 0;
    uint32_t ip_ = 0;
};

// The address and port XORed with the magic cookie, on reading and on writing.
class StunXorAddressAttribute : public StunAddressAttribute {
public:
    explicit StunXorAddressAttribute(uint16_t type) : StunAddressAttribute(type) {}
    bool Read(talk_base::ByteBuffer* buf) override;
    void Write(talk_base::ByteBuffer* buf) const override;
};

class StunUInt32Attribute : public StunAttribute {
public:
    explicit StunUInt32Attribute(uint16_t type, uint32_t value = 0) : StunAttribute(type, 4), bits_(value) {}
    uint32_t value() const { return bits_; }
    void SetValue(uint32_t bits) { bits_ = bits; }
    bool Read(talk_base::ByteBuffer* buf) override;
    void Write(talk_base::ByteBuffer* buf) const override;

private:
    uint32_t bits_;
};

class StunByteStringAttribute : public StunAttribute {
public:
    StunByteStringAttribute(uint16_t type, uint16_t length) : StunAttribute(type, length) {}
    StunByteStringAttribute(uint16_t type, const std::string& bytes);
    const std::string& bytes() const { return bytes_; }
    void CopyBytes(const std::string& bytes);
    bool Read(talk_base::ByteBuffer* buf) override;
    void Write(talk_base::ByteBuffer* buf) const override;

private:
    std::string bytes_;
};

// Class in bits 8-10 and number in bits 0-7 of a 32-bit word, then the reason text. A code c is
// written as class (c >> 8) & 7 and number c & 0xFF, which peers of this system read back as
// class * 256 + number and act on (an unknown code drops their connection). STUN servers answer in
// the standard form, the hundreds in the class and the rest in the number: a class of 3 to 6 with a
// number under 100 cannot come from the form above for any code under 768, so it is read that way.
class StunErrorCodeAttribute : public StunAttribute {
public:
    StunErrorCodeAttribute(uint16_t type, uint16_t length) : StunAttribute(type, length) {}
    int code() const;
    void SetCode(int code);
    const std::string& reason() const { return reason_; }
    void SetReason(const std::string& reason);
    bool Read(talk_base::ByteBuffer* buf) override;
    void Write(talk_base::ByteBuffer* buf) const override;

private:
    uint8_t error_class_ = 0;
    uint8_t number_ = 0;
    std::string reason_;
};

class StunUInt16ListAttribute : public StunAttribute {
public:
    StunUInt16ListAttribute(uint16_t type, uint16_t length) : StunAttribute(type, length) {}
    const std::vector<uint16_t>& values() const { return values_; }
    void AddType(uint16_t value);
    bool Read(talk_base::ByteBuffer* buf) override;
    void Write(talk_base::ByteBuffer* buf) const override;

private:
    std::vector<uint16_t> values_;
};

class StunMessage {
public:
    StunMessage();
    uint16_t type() const { return type_; }
    uint16_t length() const { return length_; }
    const std::string& transaction_id() const { return transaction_id_; }
    void SetType(uint16_t type) { type_ = type; }
    // 12 bytes (with the magic cookie on the wire) or 16 bytes (an RFC 3489 message, no cookie).
    void SetTransactionID(const std::string& id) { transaction_id_ = id; }

    void AddAttribute(std::unique_ptr<StunAttribute> attr);
    const StunAddressAttribute* GetAddress(uint16_t type) const;
    const StunUInt32Attribute* GetUInt32(uint16_t type) const;
    const StunByteStringAttribute* GetByteString(uint16_t type) const;
    const StunErrorCodeAttribute* GetErrorCode() const;
    const StunUInt16ListAttribute* GetUnknownAttributes() const;
    const std::vector<std::unique_ptr<StunAttribute>>& attributes() const { return attrs_; }

    // Reads one message from the front of `buf`; what follows it stays in `buf`.
    bool Read(talk_base::ByteBuffer* buf);
    void Write(talk_base::ByteBuffer* buf) const;

private:
    const StunAttribute* GetAttribute(uint16_t type) const;

    uint16_t type_ = 0;
    uint16_t length_ = 0;
    std::string transaction_id_;
    std::vector<std::unique_ptr<StunAttribute>> attrs_;
};

// The response and error response types that answer a request type (binding for unknown ones).
uint16_t GetStunResponseType(uint16_t requestType);
uint16_t GetStunErrorResponseType(uint16_t requestType);

// Attribute helpers for the common cases.
std::unique_ptr<StunAttribute> MakeAddressAttribute(uint16_t type, const talk_base::SocketAddress& address);
std::unique_ptr<StunAttribute> MakeByteStringAttribute(uint16_t type, const std::string& bytes);
std::unique_ptr<StunAttribute> MakeErrorCodeAttribute(int code, const std::string& reason);

} // namespace cricket

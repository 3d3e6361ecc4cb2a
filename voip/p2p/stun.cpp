#include "voip/p2p/stun.h"

#include <cstring>

using talk_base::ByteBuffer;

namespace cricket {

const char STUN_ERROR_REASON_BAD_REQUEST[] = "BAD REQUEST";
const char STUN_ERROR_REASON_STALE_CREDENTIALS[] = "STALE CREDENTIALS";
const char STUN_ERROR_REASON_SERVER_ERROR[] = "SERVER ERROR";

namespace {

constexpr char kPadByte = 0x70;

size_t padded(size_t len) {
    return (len + 3) & ~size_t(3);
}

} // namespace

bool StunAttribute::ConsumePadding(ByteBuffer* buf) const {
    return buf->Consume(padded(length_) - length_);
}

void StunAttribute::WritePadding(ByteBuffer* buf) const {
    static const char pad[3] = {kPadByte, kPadByte, kPadByte};
    buf->WriteBytes(pad, padded(length_) - length_);
}

std::unique_ptr<StunAttribute> StunAttribute::Create(uint16_t type, uint16_t length) {
    const bool multipleOf4 = length % 4 == 0;
    switch (type) {
    case STUN_ATTR_MAPPED_ADDRESS:
    case STUN_ATTR_DESTINATION_ADDRESS:
    case STUN_ATTR_SOURCE_ADDRESS2:
        if (length != 8)
            return nullptr;
        return std::make_unique<StunAddressAttribute>(type);
    case STUN_ATTR_XOR_MAPPED_ADDRESS:
        if (length != 8)
            return nullptr;
        return std::make_unique<StunXorAddressAttribute>(type);
    case STUN_ATTR_USERNAME:
    case STUN_ATTR_MAGIC_COOKIE:
    case STUN_ATTR_RELAY_KEY:
        if (!multipleOf4)
            return nullptr;
        return std::make_unique<StunByteStringAttribute>(type, length);
    case STUN_ATTR_MESSAGE_INTEGRITY:
        if (length != 20)
            return nullptr;
        return std::make_unique<StunByteStringAttribute>(type, length);
    case STUN_ATTR_DATA:
        return std::make_unique<StunByteStringAttribute>(type, length);
    case STUN_ATTR_ERROR_CODE:
        if (length < 4)
            return nullptr;
        return std::make_unique<StunErrorCodeAttribute>(type, length);
    case STUN_ATTR_UNKNOWN_ATTRIBUTES:
        if (length % 2 != 0)
            return nullptr;
        return std::make_unique<StunUInt16ListAttribute>(type, length);
    case STUN_ATTR_LIFETIME:
    case STUN_ATTR_BANDWIDTH:
    case STUN_ATTR_RELAY_TAG:
    case STUN_ATTR_OPTIONS:
        if (length != 4)
            return nullptr;
        return std::make_unique<StunUInt32Attribute>(type);
    default:
        return nullptr;
    }
}

bool StunAddressAttribute::Read(ByteBuffer* buf) {
    uint8_t dummy = 0;
    if (!buf->ReadUInt8(&dummy) || !buf->ReadUInt8(&family_))
        return false;
    if (family_ != kStunAddressFamilyIPv4)
        return false;
    return buf->ReadUInt16(&port_) && buf->ReadUInt32(&ip_);
}

void StunAddressAttribute::Write(ByteBuffer* buf) const {
    buf->WriteUInt8(0);
    buf->WriteUInt8(family_);
    buf->WriteUInt16(port_);
    buf->WriteUInt32(ip_);
}

bool StunXorAddressAttribute::Read(ByteBuffer* buf) {
    if (!StunAddressAttribute::Read(buf))
        return false;
    port_ ^= uint16_t(kStunMagicCookie >> 16);
    ip_ ^= kStunMagicCookie;
    return true;
}

void StunXorAddressAttribute::Write(ByteBuffer* buf) const {
    buf->WriteUInt8(0);
    buf->WriteUInt8(family_);
    buf->WriteUInt16(port_ ^ uint16_t(kStunMagicCookie >> 16));
    buf->WriteUInt32(ip_ ^ kStunMagicCookie);
}

bool StunUInt32Attribute::Read(ByteBuffer* buf) {
    return buf->ReadUInt32(&bits_);
}

void StunUInt32Attribute::Write(ByteBuffer* buf) const {
    buf->WriteUInt32(bits_);
}

StunByteStringAttribute::StunByteStringAttribute(uint16_t type, const std::string& bytes)
    : StunAttribute(type, 0) {
    CopyBytes(bytes);
}

void StunByteStringAttribute::CopyBytes(const std::string& bytes) {
    bytes_ = bytes.substr(0, 0xFFFF);
    SetLength(uint16_t(bytes_.size()));
}

bool StunByteStringAttribute::Read(ByteBuffer* buf) {
    return buf->ReadString(&bytes_, length()) && ConsumePadding(buf);
}

void StunByteStringAttribute::Write(ByteBuffer* buf) const {
    buf->WriteString(bytes_);
    WritePadding(buf);
}

int StunErrorCodeAttribute::code() const {
    if (error_class_ >= 3 && error_class_ <= 6 && number_ < 100)
        return error_class_ * 100 + number_;
    return error_class_ * 256 + number_;
}

void StunErrorCodeAttribute::SetCode(int code) {
    error_class_ = uint8_t((code >> 8) & 0x7);
    number_ = uint8_t(code & 0xFF);
}

void StunErrorCodeAttribute::SetReason(const std::string& reason) {
    reason_ = reason.substr(0, 0xFFFF - 4);
    SetLength(uint16_t(4 + reason_.size()));
}

bool StunErrorCodeAttribute::Read(ByteBuffer* buf) {
    uint32_t word = 0;
    if (!buf->ReadUInt32(&word))
        return false;
    error_class_ = uint8_t((word >> 8) & 0x7);
    number_ = uint8_t(word & 0xFF);
    return buf->ReadString(&reason_, length() - 4) && ConsumePadding(buf);
}

void StunErrorCodeAttribute::Write(ByteBuffer* buf) const {
    buf->WriteUInt32((uint32_t(error_class_) << 8) | number_);
    buf->WriteString(reason_);
    WritePadding(buf);
}

void StunUInt16ListAttribute::AddType(uint16_t value) {
    values_.push_back(value);
    SetLength(uint16_t(values_.size() * 2));
}

bool StunUInt16ListAttribute::Read(ByteBuffer* buf) {
    for (size_t i = 0; i < length() / 2u; ++i) {
        uint16_t v = 0;
        if (!buf->ReadUInt16(&v))
            return false;
        values_.push_back(v);
    }
    return ConsumePadding(buf);
}

void StunUInt16ListAttribute::Write(ByteBuffer* buf) const {
    for (uint16_t v : values_)
        buf->WriteUInt16(v);
    WritePadding(buf);
}

StunMessage::StunMessage() : transaction_id_("000000000000") {}

void StunMessage::AddAttribute(std::unique_ptr<StunAttribute> attr) {
    length_ = uint16_t(length_ + 4 + padded(attr->length()));
    attrs_.push_back(std::move(attr));
}

const StunAttribute* StunMessage::GetAttribute(uint16_t type) const {
    for (const auto& a : attrs_) {
        if (a->type() == type)
            return a.get();
    }
    return nullptr;
}

const StunAddressAttribute* StunMessage::GetAddress(uint16_t type) const {
    const StunAttribute* a = GetAttribute(type);
    if (!a && type == STUN_ATTR_MAPPED_ADDRESS)
        a = GetAttribute(STUN_ATTR_XOR_MAPPED_ADDRESS);
    return dynamic_cast<const StunAddressAttribute*>(a);
}

const StunUInt32Attribute* StunMessage::GetUInt32(uint16_t type) const {
    return dynamic_cast<const StunUInt32Attribute*>(GetAttribute(type));
}

const StunByteStringAttribute* StunMessage::GetByteString(uint16_t type) const {
    return dynamic_cast<const StunByteStringAttribute*>(GetAttribute(type));
}

const StunErrorCodeAttribute* StunMessage::GetErrorCode() const {
    return dynamic_cast<const StunErrorCodeAttribute*>(GetAttribute(STUN_ATTR_ERROR_CODE));
}

const StunUInt16ListAttribute* StunMessage::GetUnknownAttributes() const {
    return dynamic_cast<const StunUInt16ListAttribute*>(GetAttribute(STUN_ATTR_UNKNOWN_ATTRIBUTES));
}

bool StunMessage::Read(ByteBuffer* buf) {
    // RTP and RTCP packets begin with the top bit set; STUN never does.
    if (!buf->ReadUInt16(&type_) || (type_ & 0x8000))
        return false;
    if (!buf->ReadUInt16(&length_))
        return false;
    std::string cookie, id;
    if (!buf->ReadString(&cookie, 4) || !buf->ReadString(&id, kStunTransactionIdLength))
        return false;
    const char magic[4] = {0x21, 0x12, char(0xA4), 0x42};
    transaction_id_ = std::memcmp(cookie.data(), magic, 4) == 0 ? id : cookie + id;
    if (buf->Length() < length_)
        return false;
    attrs_.clear();
    size_t rest = length_;
    while (rest > 0) {
        uint16_t attrType = 0, attrLength = 0;
        if (rest < 4 || !buf->ReadUInt16(&attrType) || !buf->ReadUInt16(&attrLength))
            return false;
        rest -= 4;
        const size_t size = padded(attrLength);
        if (size > rest)
            return false;
        std::unique_ptr<StunAttribute> attr = StunAttribute::Create(attrType, attrLength);
        if (attr) {
            if (!attr->Read(buf))
                return false;
            attrs_.push_back(std::move(attr));
        } else if (!buf->Consume(size)) {
            return false;
        }
        rest -= size;
    }
    return true;
}

void StunMessage::Write(ByteBuffer* buf) const {
    // The length of what is written: attributes skipped on reading are not.
    size_t length = 0;
    for (const auto& a : attrs_)
        length += 4 + padded(a->length());
    buf->WriteUInt16(type_);
    buf->WriteUInt16(uint16_t(length));
    if (transaction_id_.size() != kStunLegacyTransactionIdLength)
        buf->WriteUInt32(kStunMagicCookie);
    buf->WriteString(transaction_id_);
    for (const auto& a : attrs_) {
        buf->WriteUInt16(a->type());
        buf->WriteUInt16(a->length());
        a->Write(buf);
    }
}

uint16_t GetStunResponseType(uint16_t requestType) {
    switch (requestType) {
    case STUN_SHARED_SECRET_REQUEST:
        return STUN_SHARED_SECRET_RESPONSE;
    case STUN_ALLOCATE_REQUEST:
        return STUN_ALLOCATE_RESPONSE;
    case STUN_SEND_REQUEST:
        return STUN_SEND_RESPONSE;
    default:
        return STUN_BINDING_RESPONSE;
    }
}

uint16_t GetStunErrorResponseType(uint16_t requestType) {
    switch (requestType) {
    case STUN_SHARED_SECRET_REQUEST:
        return STUN_SHARED_SECRET_ERROR_RESPONSE;
    case STUN_ALLOCATE_REQUEST:
        return STUN_ALLOCATE_ERROR_RESPONSE;
    case STUN_SEND_REQUEST:
        return STUN_SEND_ERROR_RESPONSE;
    default:
        return STUN_BINDING_ERROR_RESPONSE;
    }
}

std::unique_ptr<StunAttribute> MakeAddressAttribute(uint16_t type, const talk_base::SocketAddress& address) {
    auto attr = std::make_unique<StunAddressAttribute>(type);
    attr->SetIP(address.ip());
    attr->SetPort(address.port());
    return attr;
}

std::unique_ptr<StunAttribute> MakeByteStringAttribute(uint16_t type, const std::string& bytes) {
    return std::make_unique<StunByteStringAttribute>(type, bytes);
}

std::unique_ptr<StunAttribute> MakeErrorCodeAttribute(int code, const std::string& reason) {
    auto attr = std::make_unique<StunErrorCodeAttribute>(STUN_ATTR_ERROR_CODE, 4);
    attr->SetCode(code);
    attr->SetReason(reason);
    return attr;
}

} // namespace cricket

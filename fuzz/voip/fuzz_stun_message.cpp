// Reads arbitrary bytes as a STUN message, as a peer or a relay server could send them; a message that
// reads must write back to bytes that read again to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "voip/base/bytebuffer.h"
#include "voip/p2p/stun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    talk_base::ByteBuffer in(reinterpret_cast<const char*>(data), size);
    cricket::StunMessage msg;
    if (!msg.Read(&in))
        return 0;
    // Every accessor on whatever was read.
    msg.GetAddress(cricket::STUN_ATTR_MAPPED_ADDRESS);
    msg.GetUInt32(cricket::STUN_ATTR_RELAY_TAG);
    msg.GetByteString(cricket::STUN_ATTR_USERNAME);
    if (const cricket::StunErrorCodeAttribute* e = msg.GetErrorCode())
        (void)e->code();
    msg.GetUnknownAttributes();
    talk_base::ByteBuffer out;
    msg.Write(&out);
    cricket::StunMessage again;
    talk_base::ByteBuffer back(out.Data(), out.Length());
    if (!again.Read(&back) || again.attributes().size() != msg.attributes().size() ||
        again.transaction_id() != msg.transaction_id())
        std::abort();
    return 0;
}

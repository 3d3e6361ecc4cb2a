// Every reader of the byte stream and the TLV block over arbitrary bytes.
#include "qmlib/combaselib/streams/qmbytesstream.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QMBytesStream s(bytes);
        while (!s.atEnd()) {
            // Taken before the selector byte is read, so a reader that refuses its input and
            // consumes nothing still leaves the stream shorter than this.
            const int before = s.length();
            switch (s.readUInt8() % 8) {
            case 0: {
                QString out;
                s.readLPSUtf8(out);
                break;
            }
            case 1: {
                QString out;
                s.readLPSUtf16(out);
                break;
            }
            case 2: {
                QString out;
                s.readLPSCp1251(out);
                break;
            }
            case 3: {
                QStringList out;
                s.readLPSList(out);
                break;
            }
            case 4: {
                QByteArray out;
                s.readLPSBytes(out);
                break;
            }
            case 5:
                s.readUL();
                s.readUInt16BE();
                break;
            case 6:
                s.skip(int(s.readUInt8()));
                break;
            default: {
                // A forged count of up to 65535 empty elements is allowed and bounded; skip it to keep
                // the runs fast.
                QMBytesStream peek(s);
                // The count is read from a copy, so the list reader still finds it in the stream.
                // With 80 bytes left the limit is 80 / 8 + 2 = 12: a count of 13 drops only its
                // own two bytes, and what follows is read as new selectors.
                if (peek.readUInt16BE() > s.length() / 8 + 2) {
                    s.skip(2);
                    break;
                }
                QMTLVList list;
                list.read(s);
                (void)list.toByteArray();
                break;
            }
            }
            // A round must use up at least one byte or the loop might never end; a negative length
            // would mean a read past the end.
            if (s.length() < 0 || s.length() >= before)
                __builtin_trap();
        }
    }
    (void)fromWindows1251(bytes);
    return 0;
}

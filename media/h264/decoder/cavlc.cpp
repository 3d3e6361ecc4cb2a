/*
 * Decodes one CAVLC residual block into short records of position and level. Lookup tables are
 * expanded once from the code lists, then shared by all calls. A block is read in the order of the
 * bitstream: coefficient count, levels from the highest frequency down, total zeros, and the runs
 * of zeros between coefficients. Output is written only after all of this has been accepted, so a
 * failed block leaves *stream where it was and the reader back at the start.
 */
#include "media/h264/decoder/cavlc.h"

#include <algorithm>

#include "media/h264/cavlc_tables.h"
#include "media/h264/decoder/dsp.h"

namespace h264 {

namespace {

// Lookup by the next bits: entry = value | length << 8, 0 = no code.
struct VlcTable {
    int bits = 0;
    uint16_t* entries = nullptr;
    // Indexed by the next `bits` bits; a shorter code owns all the slots that begin with it, so
    // one access finds value and length.
    uint16_t lookup(uint32_t show32) const { return entries[show32 >> (32 - bits)]; }
};

// coeff_token codes are up to 14 leading zeros, a one and at most three more bits: entries are
// indexed by the zero count and those three bits.
struct LzTable {
    uint16_t entries[16 * 8] = {};
    uint16_t lookup(uint32_t w) const {
        // 16 or more leading zeros would index past the 16 rows. The test also keeps zero away
        // from clz, which is undefined for it.
        if (w < (1u << 16))
            return 0;
        const int lz = __builtin_clz(w);
        return entries[lz * 8 + ((w << (lz + 1)) >> 29)];
    }
    // Code 000101 (len 6, code 5) has lz 3 and two bits after the one, 01. The third index bit is
    // free, so slots 3 * 8 + 2 and 3 * 8 + 3 are both filled. The code must contain a one bit.
    void put(int len, int code, int value) {
        if (len == 0)
            return;
        const int lz = len - (32 - __builtin_clz(static_cast<uint32_t>(code)));
        const int rest = len - lz - 1; // bits after the one
        const int suffix = code & ((1 << rest) - 1);
        for (int i = 0; i < (1 << (3 - rest)); ++i)
            entries[lz * 8 + ((suffix << (3 - rest)) | i)] = static_cast<uint16_t>(value | (len << 8));
    }
};

// The VlcTable members point into the storage arrays of the same object, so a copy would still
// refer to the original's arrays.
struct Tables {
    LzTable coeffLz[3];
    uint16_t chromaDcStorage[1 << 8];
    uint16_t totalZerosStorage[15][1 << 9];
    uint16_t chromaTzStorage[3][1 << 3];
    uint16_t runStorage[7][1 << 11];
    VlcTable coeff[4];
    VlcTable totalZeros[15];
    VlcTable chromaTz[3];
    VlcTable run[7];

    // In a 9-bit table the code 101 has shift 6 and fills entries 320 to 383. A code must not be
    // longer than the table's bits.
    static void put(VlcTable& t, int len, int code, int value) {
        if (len == 0)
            return;
        const int shift = t.bits - len;
        for (int i = 0; i < (1 << shift); ++i)
            t.entries[(code << shift) | i] = static_cast<uint16_t>(value | (len << 8));
    }

    Tables() {
        // The index i is 4 * coefficients + trailing ones, which the reader takes apart again; 68
        // entries cover 0 to 16 coefficients.
        for (int n = 0; n < 3; ++n)
            for (int i = 0; i < 68; ++i)
                coeffLz[n].put(kCoeffTokenLen[n][i], kCoeffTokenCode[n][i], i);
        coeff[3] = {8, chromaDcStorage};
        // These arrays have no initialisers, and slots that no code fills must read 0, the mark
        // for an invalid code.
        for (auto& e : chromaDcStorage)
            e = 0;
        for (int i = 0; i < 20; ++i)
            put(coeff[3], kChromaDcCoeffTokenLen[i], kChromaDcCoeffTokenCode[i], i);
        for (int t = 0; t < 15; ++t) {
            totalZeros[t] = {9, totalZerosStorage[t]};
            for (auto& e : totalZerosStorage[t])
                e = 0;
            // Table t serves t + 1 coefficients, which leave room for at most 15 - t zeros among
            // 16 places.
            for (int z = 0; z <= 15 - t; ++z)
                put(totalZeros[t], kTotalZerosLen[t][z], kTotalZerosCode[t][z], z);
        }
        for (int t = 0; t < 3; ++t) {
            chromaTz[t] = {3, chromaTzStorage[t]};
            for (auto& e : chromaTzStorage[t])
                e = 0;
            for (int z = 0; z <= 3 - t; ++z)
                put(chromaTz[t], kChromaDcTotalZerosLen[t][z], kChromaDcTotalZerosCode[t][z], z);
        }
        for (int z = 0; z < 7; ++z) {
            run[z] = {11, runStorage[z]};
            for (auto& e : runStorage[z])
                e = 0;
            for (int r = 0; r < 16; ++r)
                put(run[z], kRunBeforeLen[z][r], kRunBeforeCode[z][r], r);
        }
    }
};

const Tables& tables() {
    // Built on first use, which the language makes thread-safe, and never freed.
    static const Tables* t = new Tables();
    return *t;
}

} // namespace

// Answers 0, or -2 for a block that cannot be decoded. maxNumCoeff is 4 for chroma DC, 15 for a
// block without its first coefficient, otherwise 16. When the count code itself is invalid *count
// becomes 255; after a later failure it holds the count read. The caller must provide up to 48
// bytes at *stream, three for each of 16 coefficients.
int cavlc_read_residual_block(BitReader& br, uint8_t* count, uint8_t** stream, int nc, int maxNumCoeff) {
    const Tables& T = tables();
    const size_t start = br.position();
    int totalCoeff, trailingOnes;
    if (nc < 0 || nc > kChromaDcSelector)
        return -2;
    // From nc 8 on the count has a fixed 6-bit code: 000101 means 2 coefficients with 1 trailing
    // one, while 000011 stands for none. 000010 would be 1 coefficient with 2 trailing ones and is
    // refused.
    if (nc >= 8 && nc <= 16) {
        const uint32_t v = br.read(6);
        if (v == 3) {
            totalCoeff = 0;
            trailingOnes = 0;
        } else {
            totalCoeff = static_cast<int>(v >> 2) + 1;
            trailingOnes = static_cast<int>(v & 3);
            if (trailingOnes > totalCoeff) {
                *count = 255;
                br.setPosition(start);
                return -2;
            }
        }
    } else {
        const uint32_t w = br.show32();
        const uint16_t e = nc == kChromaDcSelector ? T.coeff[3].lookup(w)
                                                   : T.coeffLz[nc < 2 ? 0 : (nc < 4 ? 1 : 2)].lookup(w);
        if (!e) {
            *count = 255;
            br.setPosition(start);
            return -2;
        }
        br.skip(e >> 8);
        totalCoeff = (e & 0xff) >> 2;
        trailingOnes = e & 3;
    }
    *count = static_cast<uint8_t>(totalCoeff);
    if (totalCoeff == 0)
        return 0;
    auto fail = [&]() {
        br.setPosition(start);
        return -2;
    };
    // Also keeps the table indexes below in range, as they are derived from the count.
    if (totalCoeff > maxNumCoeff)
        return fail();

    int16_t level[16];
    // Trailing ones have magnitude 1, so only their sign is coded.
    for (int i = 0; i < trailingOnes; ++i)
        level[i] = br.readFlag() ? -1 : 1;
    int suffixLength = (totalCoeff > 10 && trailingOnes < 3) ? 1 : 0;
    for (int i = trailingOnes; i < totalCoeff; ++i) {
        const uint32_t w = br.show32();
        if (w < (1u << 15)) // 17 or more leading zeros: prefix >= 16
            return fail();
        const int prefix = __builtin_clz(w);
        if (prefix >= 16)
            return fail();
        br.skip(static_cast<size_t>(prefix + 1));
        int levelCode;
        // The suffix normally has suffixLength bits; the exceptions are prefix 14 with no suffix
        // yet, 4 bits, and the escape prefix 15, 12 bits.
        int suffixSize = suffixLength;
        if (suffixLength == 0 && prefix == 14)
            suffixSize = 4;
        if (prefix == 15)
            suffixSize = 12;
        // With suffixLength 1, prefix 3 and suffix 1, levelCode is 7 and the level -4. That
        // exceeds 3, so the next level uses suffixLength 2.
        levelCode = (std::min(15, prefix) << suffixLength);
        if (suffixSize)
            levelCode += static_cast<int>(br.read(suffixSize));
        // Prefix 14 with its 4-bit suffix already covers codes 14 to 29, so the escape starts at
        // 30.
        if (prefix == 15 && suffixLength == 0)
            levelCode += 15;
        // With fewer than three trailing ones this level cannot be 1 or -1, or it would have been
        // counted among them; the codes therefore start at magnitude 2.
        if (i == trailingOnes && trailingOnes < 3)
            levelCode += 2;
        level[i] = static_cast<int16_t>((levelCode & 1) ? -((levelCode + 1) >> 1) : ((levelCode + 2) >> 1));
        if (suffixLength == 0)
            suffixLength = 1;
        const int absLevel = level[i] < 0 ? -level[i] : level[i];
        if (absLevel > (3 << (suffixLength - 1)) && suffixLength < 6)
            ++suffixLength;
    }

    int totalZeros = 0;
    // A full block has no room for zeros, and the stream then carries no code for them.
    if (totalCoeff < maxNumCoeff) {
        const VlcTable& t = maxNumCoeff == 4 ? T.chromaTz[totalCoeff - 1] : T.totalZeros[totalCoeff - 1];
        const uint16_t e = t.lookup(br.show32());
        if (!e)
            return fail();
        br.skip(e >> 8);
        totalZeros = e & 0xff;
        // The 15-coefficient block shares the tables for 16 places, so a code can name one zero
        // too many: 1 coefficient with 15 zeros is refused there.
        if (totalZeros > maxNumCoeff - totalCoeff)
            return fail();
    }
    int run[16];
    int zerosLeft = totalZeros;
    for (int i = 0; i < totalCoeff - 1; ++i) {
        if (zerosLeft > 0) {
            // Seven or more zeros left share the last table, whose runs may exceed what is left;
            // hence the check below.
            const uint16_t e = T.run[std::min(zerosLeft, 7) - 1].lookup(br.show32());
            if (!e)
                return fail();
            br.skip(e >> 8);
            run[i] = e & 0xff;
            if (run[i] > zerosLeft)
                return fail();
            zerosLeft -= run[i];
        } else {
            run[i] = 0;
        }
    }
    // The lowest coefficient has no run code; it takes the zeros that remain.
    run[totalCoeff - 1] = zerosLeft;
    // Reads past the end give zero bits that may look like valid codes, so the block is refused
    // before output.
    if (br.overrun())
        return fail();

    uint8_t* out = *stream;
    // Starts at the highest coefficient and walks down. Three coefficients and 2 zeros with runs
    // 1, 0, 1 give scan places 4, 2 and 1. A 15-coefficient block is shifted by one, since its
    // scan starts at place 1.
    int scan = totalCoeff - 1 + totalZeros + (maxNumCoeff == 15 ? 1 : 0);
    for (int i = 0; i < totalCoeff; ++i) {
        const int pos = maxNumCoeff == 4 ? scan : kZigzag4x4[scan];
        const int v = level[i];
        // The low four bits hold the position, 0x20 marks the block's last record, and 0x10 says
        // that the level takes two bytes, low byte first, instead of one.
        uint8_t header = static_cast<uint8_t>(pos);
        if (i == totalCoeff - 1)
            header |= 0x20;
        if (v < -128 || v > 127) {
            *out++ = header | 0x10;
            *out++ = static_cast<uint8_t>(v & 0xff);
            *out++ = static_cast<uint8_t>((v >> 8) & 0xff);
        } else {
            *out++ = header;
            *out++ = static_cast<uint8_t>(v & 0xff);
        }
        scan -= 1 + run[i];
    }
    *stream = out;
    return 0;
}

} // namespace h264

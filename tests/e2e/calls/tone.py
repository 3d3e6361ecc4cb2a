#!/usr/bin/env python3
"""The call test's sounds: `tone.py write FILE HZ SECONDS` writes a 16 kHz mono tone;
`tone.py heard FILE HZ OTHER_HZ` succeeds when the last second of FILE (a WAV that may still be
growing) carries HZ clearly, louder than OTHER_HZ and above the noise floor; `tone.py silent FILE`
succeeds when its last half second is near silence; `tone.py level FILE HZ [SECONDS]` prints how
loud HZ and the whole of FILE are over its last second (or SECONDS)."""
import math
import struct
import sys
import wave

RATE = 16000


def write(path, hz, seconds):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        frames = bytearray()
        for n in range(int(RATE * seconds)):
            frames += struct.pack("<h", int(8000 * math.sin(2 * math.pi * hz * n / RATE)))
        w.writeframes(bytes(frames))


def tail(path, seconds):
    """The last samples of the file's data chunk, read past a header that may not be final yet."""
    data = open(path, "rb").read()
    at = data.find(b"data")
    if at < 0:
        return [], RATE
    rate = struct.unpack_from("<I", data, 24)[0] if len(data) >= 28 else RATE
    body = data[at + 8:]
    body = body[: len(body) // 2 * 2]
    want = int(rate * seconds) * 2
    body = body[-want:]
    return list(struct.unpack("<%dh" % (len(body) // 2), body)), rate


def power(samples, rate, hz):
    """Goertzel: the strength of one frequency, normalised by the length."""
    k = 2 * math.cos(2 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / max(1, len(samples)) ** 2


def main():
    what = sys.argv[1]
    if what == "write":
        write(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]))
        return 0
    if what == "heard":
        samples, rate = tail(sys.argv[2], 1.0)
        if len(samples) < rate // 2:
            return 1
        wanted = power(samples, rate, float(sys.argv[3]))
        other = power(samples, rate, float(sys.argv[4]))
        return 0 if wanted > 1000 and wanted > 10 * other else 1
    if what == "level":
        samples, rate = tail(sys.argv[2], float(sys.argv[4]) if len(sys.argv) > 4 else 1.0)
        if not samples:
            print("no sound")
            return 1
        # A sine of amplitude A has a normalised power of A * A / 4.
        amplitude = 2 * math.sqrt(power(samples, rate, float(sys.argv[3])))
        rms = math.sqrt(sum(x * x for x in samples) / len(samples))
        db = lambda v: 20 * math.log10(max(v, 1e-3) / 32768)
        print("%s Hz at %.1f dBFS, all %.1f dBFS (rms %.0f)" % (sys.argv[3], db(amplitude), db(rms), rms))
        return 0
    if what == "silent":
        samples, rate = tail(sys.argv[2], 0.5)
        if len(samples) < rate // 4:
            return 1
        rms = math.sqrt(sum(x * x for x in samples) / len(samples))
        return 0 if rms < 200 else 1
    return 2


if __name__ == "__main__":
    sys.exit(main())

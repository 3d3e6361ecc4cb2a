#!/usr/bin/env python3
"""Measures what a call's speaker played against the other side's microphone (the call-quality bench).

`callaudio.py mic FILE HZ SECONDS` writes a microphone: a 16 kHz tone of HZ at 8000, with a marker (40 ms
of 2400 Hz at 6000, faded in and out over 5 ms, added to the tone) every 2 s from 1 s on.

`callaudio.py watch OUT SECONDS FILE...` notes, every millisecond or so for SECONDS, the wall-clock time
at which each file's size changes, as lines "TIME FILE BYTES" in OUT. A file device writes its speaker
10 ms at a time, flushed, in the same tick that reads its microphone, so these lines tie each app's sample
positions to the clock (see clock_of).

`callaudio.py analyse MIC MIC_SIDE_SPEAKER SPEAKER WATCH HZ FROM TO` prints, as "name value" lines, what
SPEAKER carried of the tone HZ between the wall-clock times FROM and TO (seconds since the epoch):
  - freq_median, freq_min, freq_max, freq_off_windows: the tone's frequency in each 1 s window, from its
    upward zero crossings (with a hysteresis of a third of its level) away from the markers, and how many
    windows lie more than 1 % off HZ;
  - gap_longest_ms, gaps_over_20ms, gaps_ms_total, gaps: a gap is a run of consecutive samples whose
    magnitude stays under 10 % of the tone's level (the median over 20 ms blocks of each block's peak),
    at least 1 ms long (a clean tone dips under that bound for well under 0.1 ms at each zero crossing);
  - dips: 10 ms blocks away from the markers whose RMS lies more than 3 dB off the median of the 1 s
    around them (a concealed or stretched packet of a steady tone shows as one; so does a level change);
  - purity_db: the median over 0.5 s windows away from the markers of the tone's energy against the rest;
    purity_by_5s the same for each 5 s of the window, in order;
  - m2e_median_ms, m2e_min_ms, m2e_max_ms, markers: mouth to ear, from each marker's onset in MIC (played
    by the other app, whose clock MIC_SIDE_SPEAKER's lines give) to its onset in SPEAKER, and how many
    markers of the window were heard; m2e_by_marker each marker's, in order;
  - level: the tone's level (the median block peak); loud_blocks and clipped_blocks: how many 20 ms
    blocks reach 12000 and 32000 (the microphones peak at 14000 within a marker and at 8000 elsewhere, and
    the noise suppressor takes 15 dB of a steady tone, so only a decoder that runs away gets there).
"""
import bisect
import cmath
import math
import os
import statistics
import struct
import sys
import time
import wave

from tone import power

RATE = 16000
MARKER_HZ = 2400.0
MARKER_EVERY = 2.0
MARKER_FIRST = 1.0
MARKER_LEN = 0.040


def write_mic(path, hz, seconds):
    n_total = int(RATE * seconds)
    fade = int(0.005 * RATE)
    length = int(MARKER_LEN * RATE)
    frames = bytearray()
    for n in range(n_total):
        x = 8000 * math.sin(2 * math.pi * hz * n / RATE)
        t = n / RATE - MARKER_FIRST
        if t >= 0:
            k = int(t / MARKER_EVERY)
            m = n - int(round((MARKER_FIRST + k * MARKER_EVERY) * RATE))
            if 0 <= m < length:
                g = min(1.0, m / fade, (length - 1 - m) / fade)
                x += 6000 * g * math.sin(2 * math.pi * MARKER_HZ * m / RATE)
        frames += struct.pack("<h", max(-32768, min(32767, int(x))))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def watch(out, seconds, paths):
    last = {p: -1 for p in paths}
    stop = time.time() + seconds
    with open(out, "w") as f:
        while time.time() < stop:
            for p in paths:
                try:
                    size = os.stat(p).st_size
                except OSError:
                    continue
                if size != last[p]:
                    last[p] = size
                    f.write("%.6f %s %d\n" % (time.time(), p, size))
            time.sleep(0.001)


def samples_of(path):
    """The samples of a 16 kHz mono 16-bit WAV, and the byte offset of its first sample."""
    data = open(path, "rb").read()
    at = data.find(b"data") + 8
    body = data[at:]
    body = body[: len(body) // 2 * 2]
    return list(struct.unpack("<%dh" % (len(body) // 2), body)), at


def clock_of(watch_path, speaker):
    """The wall-clock time of the speaker's sample 0: the earliest reading of (seen - samples written /
    rate) over the watch, since a size is seen at its write or later, never earlier."""
    try:
        with open(speaker, "rb") as f:
            head = f.read(4096)
        offset = head.find(b"data") + 8
    except OSError:
        return None
    best = None
    for line in open(watch_path):
        t, p, size = line.split()
        if p != speaker or int(size) <= offset:
            continue
        start = float(t) - (int(size) - offset) / 2 / RATE
        best = start if best is None else min(best, start)
    return best


def marker_onsets(x, lo, hi):
    """Sample positions in [lo, hi) where a 2400 Hz marker begins: its 5 ms envelope crosses half of the
    typical marker's peak."""
    w = 80
    rot = cmath.exp(-2j * math.pi * MARKER_HZ / RATE)
    z = 1 + 0j
    acc = [0j]
    for n in range(lo, hi):
        acc.append(acc[-1] + x[n] * z)
        z *= rot
        if (n & 1023) == 0:
            z /= abs(z)
    env = [abs(acc[i + w] - acc[i]) / w for i in range(len(acc) - w)]
    if not env:
        return []
    # Peaks of bursts stand far above the tone's leakage; take the typical peak of the top values.
    top = sorted(env)[-max(1, len(env) // 100):]
    peak = statistics.median(top)
    onsets = []
    i = 0
    gate = 0.5 * peak
    while i < len(env):
        if env[i] >= gate:
            onsets.append(lo + i)
            i += int(0.5 * RATE)  # one onset per burst
        else:
            i += 1
    return onsets


def goertzel_fraction(seg, hz):
    """The share of the segment's energy at hz."""
    ms = sum(v * v for v in seg) / len(seg)
    return min(1.0, 2 * power(seg, RATE, hz) / ms) if ms > 0 else 0.0


def analyse(mic, mic_side_speaker, speaker, watch_path, hz, t_from, t_to):
    out = {}
    x, _ = samples_of(speaker)
    t0 = clock_of(watch_path, speaker)
    if t0 is None or not x:
        print("error no speaker clock")
        return 1
    lo = max(0, int((t_from - t0) * RATE))
    hi = min(len(x), int((t_to - t0) * RATE))
    out["speaker_seconds"] = "%.2f" % ((hi - lo) / RATE)
    if hi - lo < RATE:
        print("error window too short")
        return 1
    markers = marker_onsets(x, lo, hi)
    # Samples near a marker (30 ms before its onset to 80 ms after) are left out of the tone's figures.
    mask = bytearray(len(x) + 1)
    for p in markers:
        a, b = max(0, p - int(0.03 * RATE)), min(len(x), p + int(0.08 * RATE))
        mask[a:b] = b"\x01" * (b - a)

    def marked(a, b):
        return any(mask[a:b])

    # The tone's level and gaps.
    blocks = [max(abs(v) for v in x[i:i + 320]) for i in range(lo, hi - 320, 320)]
    level = statistics.median(blocks)
    out["level"] = int(level)
    out["loud_blocks"] = "%d/%d" % (sum(1 for b in blocks if b >= 12000), len(blocks))
    out["clipped_blocks"] = "%d/%d" % (sum(1 for b in blocks if b >= 32000), len(blocks))
    bound = 0.1 * level
    gaps = []
    run = 0
    for n in range(lo, hi):
        if abs(x[n]) < bound:
            run += 1
        else:
            if run >= RATE // 1000:
                gaps.append(run)
            run = 0
    if run >= RATE // 1000:
        gaps.append(run)
    out["gap_longest_ms"] = "%.1f" % (max(gaps) * 1000 / RATE if gaps else 0.0)
    out["gaps_over_20ms"] = sum(1 for g in gaps if g * 1000 / RATE > 20)
    out["gaps_ms_total"] = "%.1f" % (sum(gaps) * 1000 / RATE)
    out["gaps"] = len(gaps)

    # Frequency by 1 s windows.
    freqs = []
    h = level / 3
    for a in range(lo, hi - RATE + 1, RATE):
        cycles = 0
        span = 0.0
        first = last = None
        armed = False
        count = 0
        prev = None
        for n in range(a, a + RATE):
            if mask[n]:
                if first is not None and count > 1:
                    cycles += count - 1
                    span += last - first
                first = last = None
                count = 0
                armed = False
                prev = None
                continue
            v = x[n]
            if v < -h:
                armed = True
            if armed and prev is not None and prev <= 0 < v:
                t = n - 1 + (-prev) / (v - prev)
                if first is not None and t - last > 1.5 * RATE / hz:
                    # A gap between: the tone is timed where it sounds.
                    cycles += count - 1
                    span += last - first
                    first = None
                    count = 0
                if first is None:
                    first = t
                last = t
                count += 1
                armed = False
            prev = v
        if first is not None and count > 1:
            cycles += count - 1
            span += last - first
        if span > 0.2 * RATE:
            freqs.append(cycles * RATE / span)
    if freqs:
        out["freq_median"] = "%.2f" % statistics.median(freqs)
        out["freq_min"] = "%.2f" % min(freqs)
        out["freq_max"] = "%.2f" % max(freqs)
        out["freq_off_windows"] = "%d/%d" % (sum(1 for f in freqs if abs(f - hz) > 0.01 * hz), len(freqs))

    # Level dips and purity.
    rms = []
    for i in range(lo, hi - 160, 160):
        seg = x[i:i + 160]
        rms.append((i, math.sqrt(sum(v * v for v in seg) / 160), marked(i, i + 160)))
    clean = [r for r in rms if not r[2] and r[1] > 0]
    dips = 0
    for j, (i, r, m) in enumerate(rms):
        if m:
            continue
        around = [c[1] for c in rms[max(0, j - 50):j + 50] if not c[2]]
        ref = statistics.median(around) if around else 0
        if ref > 0 and (r <= 0 or abs(20 * math.log10(r / ref)) > 3):
            dips += 1
    out["dips"] = "%d/%d" % (dips, len(clean))
    purities = []
    for a in range(lo, hi - RATE // 2, RATE // 2):
        if marked(a, a + RATE // 2):
            continue
        p = goertzel_fraction(x[a:a + RATE // 2], hz)
        purities.append(10 * math.log10(max(p, 1e-9) / max(1 - p, 1e-9)))
    if purities:
        out["purity_db"] = "%.1f" % statistics.median(purities)
    # How it went: the purity of each 5 s of the window (median of its half seconds).
    timeline = []
    for a in range(lo, hi - 5 * RATE + 1, 5 * RATE):
        ps = [10 * math.log10(max(q, 1e-9) / max(1 - q, 1e-9))
              for q in (goertzel_fraction(x[b:b + RATE // 2], hz) for b in range(a, a + 5 * RATE, RATE // 2)
                        if not marked(b, b + RATE // 2))]
        timeline.append("%.0f" % statistics.median(ps) if ps else "-")
    out["purity_by_5s"] = ",".join(timeline)

    # Mouth to ear.
    m, _ = samples_of(mic)
    tm0 = clock_of(watch_path, mic_side_speaker)
    if tm0 is not None:
        mlo = max(0, int((t_from - tm0 - 1.0) * RATE))
        mhi = min(len(m), max(mlo, int((t_to - tm0) * RATE)))
        sent = [tm0 + p / RATE for p in marker_onsets(m, mlo, mhi)]
        delays = []
        for p in markers:
            heard = t0 + p / RATE
            i = bisect.bisect_right(sent, heard) - 1
            if i >= 0 and heard - sent[i] < 1.0:
                delays.append((heard - sent[i]) * 1000)
        if delays:
            out["m2e_by_marker"] = ",".join("%.0f" % d for d in delays)
            out["m2e_median_ms"] = "%.1f" % statistics.median(delays)
            out["m2e_min_ms"] = "%.1f" % min(delays)
            out["m2e_max_ms"] = "%.1f" % max(delays)
        expected = sum(1 for s in sent if t_from <= s + 0.1 and s + 0.1 <= t_to)
        out["markers"] = "%d/%d" % (len(delays), expected)
    for k, v in out.items():
        print(k, v)
    return 0


def main():
    what = sys.argv[1]
    if what == "mic":
        write_mic(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]))
        return 0
    if what == "watch":
        watch(sys.argv[2], float(sys.argv[3]), sys.argv[4:])
        return 0
    if what == "analyse":
        a = sys.argv[2:]
        return analyse(a[0], a[1], a[2], a[3], float(a[4]), float(a[5]), float(a[6]))
    return 2


if __name__ == "__main__":
    sys.exit(main())

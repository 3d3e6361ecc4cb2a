#!/usr/bin/env python3
"""Synthesises the app's short sounds into resources/sounds/*.wav (22050 Hz, mono, 16 bit).

Every sound is made here from sine tones with soft edges, so the tree carries no recorded audio.
Run it again after changing a recipe: python3 scripts/make-sounds.py
"""
import math
import os
import struct
import wave

RATE = 22050
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "sounds")


def tone(freqs, seconds, volume=0.5, fade=0.01, decay=0.0):
    """Samples of the sum of `freqs` for `seconds`, faded in and out, optionally decaying."""
    n = int(RATE * seconds)
    f = max(1, int(RATE * fade))
    out = []
    for i in range(n):
        t = i / RATE
        v = sum(math.sin(2 * math.pi * fr * t) for fr in freqs) / len(freqs)
        edge = min(1.0, i / f, (n - 1 - i) / f)
        env = math.exp(-decay * t) if decay else 1.0
        out.append(v * volume * edge * env)
    return out


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def write(name, samples):
    path = os.path.join(OUT, name + ".wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767)) for s in samples))


RECIPES = {
    # A rising two-note chime for an incoming message.
    "message": tone([880], 0.09, 0.45, decay=8) + tone([1320], 0.16, 0.45, decay=10),
    # A short falling blip for a sent message.
    "otprav": tone([1175], 0.06, 0.35, decay=12) + tone([784], 0.09, 0.35, decay=14),
    # A soft upward triad when a contact comes online.
    "user_online": tone([659], 0.07, 0.3) + tone([784], 0.07, 0.3) + tone([988], 0.14, 0.3, decay=8),
    # Two taps for new mail.
    "letter": tone([1047], 0.07, 0.4, decay=10) + silence(0.05) + tone([1047], 0.1, 0.4, decay=10),
    # A low double buzz for an error.
    "error": tone([220, 233], 0.12, 0.45) + silence(0.05) + tone([196, 208], 0.16, 0.45),
    # The incoming ring: two bursts of a warbled pair, then a pause; the player loops it.
    "call_in_short": tone([740, 880], 0.35, 0.4) + silence(0.1) + tone([740, 880], 0.35, 0.4) + silence(0.8),
    # The waiting tone while the other side rings: one second on, three off.
    "call_waiting": tone([425], 1.0, 0.3) + silence(3.0),
    # Busy: three short beeps.
    "busy": (tone([425], 0.35, 0.5) + silence(0.35)) * 3,
    # End of call: a falling pair.
    "end_call": tone([660], 0.15, 0.4) + tone([440], 0.25, 0.4, decay=4),
}

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, samples in RECIPES.items():
        write(name, samples)

#!/usr/bin/python3
"""Measures a recorded game as the player heard it: the 3D world as OpenAL wrote it (a WAV
file, 16-bit or float) against the music and HUD samples as SDL's mixer wrote them (raw
signed 16-bit little-endian stereo), and checks that the battle is heard over the music.

Loudness is integrated and gated like BS.1770 (K-weighted 400 ms blocks, an absolute gate at
-70 and a relative one 10 below), with an A-weighted mean as a second opinion. The checks:
- the world is at least MIN_WORLD_OVER_MUSIC_DB louder than the music by both measures, and
  also between 150 Hz and 4 kHz, where ears and small speakers hear most and where the
  engines sit;
- the world carries at least WORLD_BAND_SHARE of its energy between 150 Hz and 4 kHz;
- the music is not dull: at most MUSIC_LOW_SHARE of its energy under 500 Hz;
- nothing clips: the world stays below OpenAL's limiter, and the peaks of world and music
  added (the worst any alignment of the two could give) stay under full scale.

Usage: measure_mix.py WORLD.wav MUSIC.raw MUSIC_RATE. Prints the figures; exit status 0 when
every check holds, 1 when one fails (one line each), 2 when a recording cannot be read or
holds too little sound to measure.
"""

import struct
import sys

import numpy as np

MIN_WORLD_OVER_MUSIC_DB = 6.0
WORLD_BAND_SHARE = 0.5
MUSIC_LOW_SHARE = 0.8
# OpenAL's limiter starts to act a little under full scale.
WORLD_PEAK_LIMIT = 32000.0 / 32768.0
MIN_SECONDS = 5.0


def read_wav(path):
    """Samples as float in [-1, 1] of shape (channels, frames), and the rate."""
    with open(path, "rb") as source:
        data = source.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(path + ": not a WAV file")
    position = 12
    form = None
    samples = None
    while position + 8 <= len(data):
        chunk, size = struct.unpack("<4sI", data[position:position + 8])
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:  # extensible: the real tag opens the sub-format
                tag = struct.unpack("<H", body[24:26])[0]
            form = (tag, channels, rate, bits)
        elif chunk == b"data":
            # The writer may still be running or was stopped: take the whole frames there are.
            samples = data[position + 8:]
            break
        position += 8 + size + (size & 1)
    if form is None or samples is None:
        raise ValueError(path + ": no format or no data")
    tag, channels, rate, bits = form
    if tag == 1 and bits == 16:
        values = np.frombuffer(samples[:len(samples) // 2 * 2], dtype="<i2").astype(float) / 32768.0
    elif tag == 3 and bits == 32:
        values = np.frombuffer(samples[:len(samples) // 4 * 4], dtype="<f4").astype(float)
    else:
        raise ValueError("%s: format %d with %d bits is not read here" % (path, tag, bits))
    frames = len(values) // channels
    return values[:frames * channels].reshape(-1, channels).T, rate


def read_raw(path, rate):
    with open(path, "rb") as source:
        data = source.read()
    values = np.frombuffer(data[:len(data) // 4 * 4], dtype="<i2").astype(float) / 32768.0
    return values.reshape(-1, 2).T, rate


def biquad_response(b, a, frequencies, rate):
    z = np.exp(-1j * 2.0 * np.pi * frequencies / rate)
    return (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)


def k_weighting(frequencies, rate):
    """Magnitude of BS.1770's two filters (high shelf, then high pass) at any rate."""
    k = np.tan(np.pi * 1681.974450955533 / rate)
    q = 0.7071752369554196
    vh = 10.0 ** (3.999843853973347 / 20.0)
    vb = vh ** 0.4996667741545416
    a0 = 1.0 + k / q + k * k
    shelf = biquad_response([(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0],
                            [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0], frequencies, rate)
    k = np.tan(np.pi * 38.13547087602444 / rate)
    q = 0.5003270373238773
    a0 = 1.0 + k / q + k * k
    highpass = biquad_response([1.0, -2.0, 1.0], [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0],
                               frequencies, rate)
    return np.abs(shelf * highpass)


def a_weighting(frequencies):
    f2 = frequencies ** 2
    ra = 12194.0 ** 2 * f2 ** 2 / ((f2 + 20.6 ** 2) * np.sqrt((f2 + 107.7 ** 2) * (f2 + 737.9 ** 2)) * (f2 + 12194.0 ** 2))
    return ra * 1.2589


def weighted(channels, rate, weighting):
    size = channels.shape[1]
    frequencies = np.fft.rfftfreq(size, 1.0 / rate)
    gain = weighting(frequencies)
    return np.array([np.fft.irfft(np.fft.rfft(channel) * gain, size) for channel in channels])


def gated_loudness(channels, rate, weighting, offset):
    """Integrated loudness of 400 ms blocks every 100 ms, gated at -70 and 10 under the mean."""
    power = (weighted(channels, rate, weighting) ** 2).sum(axis=0)
    block = int(0.4 * rate)
    step = int(0.1 * rate)
    if len(power) < block:
        return None
    cumulative = np.concatenate([[0.0], np.cumsum(power)])
    starts = np.arange(0, len(power) - block + 1, step)
    means = (cumulative[starts + block] - cumulative[starts]) / block
    levels = offset + 10.0 * np.log10(np.maximum(means, 1e-20))
    kept = means[levels > -70.0]
    if len(kept) == 0:
        return None
    relative = offset + 10.0 * np.log10(kept.mean()) - 10.0
    kept = means[levels > max(-70.0, relative)]
    return offset + 10.0 * np.log10(kept.mean())


def lufs(channels, rate):
    return gated_loudness(channels, rate, lambda f: k_weighting(f, rate), -0.691)


def a_level(channels, rate):
    return gated_loudness(channels, rate, a_weighting, 0.0)


def band_level(channels, rate, lo, hi):
    """Gated level of what lies between lo and hi."""
    return gated_loudness(channels, rate, lambda f: ((f >= lo) & (f <= hi)).astype(float), 0.0)


def band_share(channels, rate, lo, hi):
    power = sum(np.abs(np.fft.rfft(channel)) ** 2 for channel in channels)
    frequencies = np.fft.rfftfreq(channels.shape[1], 1.0 / rate)
    total = power[frequencies > 0].sum()
    return power[(frequencies >= lo) & (frequencies <= hi)].sum() / total if total > 0 else 0.0


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    try:
        world, world_rate = read_wav(sys.argv[1])
        music, music_rate = read_raw(sys.argv[2], int(sys.argv[3]))
    except (OSError, ValueError) as error:
        print("cannot read the recording: %s" % error)
        return 2
    for name, channels, rate in (("world", world, world_rate), ("music", music, music_rate)):
        if channels.shape[1] < MIN_SECONDS * rate:
            print("%s: only %.1f s recorded, needs %.0f s" % (name, channels.shape[1] / rate, MIN_SECONDS))
            return 2

    figures = {}
    for name, channels, rate in (("world", world, world_rate), ("music", music, music_rate)):
        figures[name] = {
            "seconds": channels.shape[1] / rate,
            "lufs": lufs(channels, rate),
            "a": a_level(channels, rate),
            "band": band_level(channels, rate, 150.0, 4000.0),
            "share 150-4k": band_share(channels, rate, 150.0, 4000.0),
            "share <500": band_share(channels, rate, 0.0, 500.0),
            "share >2k": band_share(channels, rate, 2000.0, rate / 2.0),
            "peak": float(np.abs(channels).max()),
            "near full scale": int((np.abs(channels) >= WORLD_PEAK_LIMIT).sum()),
        }
    for name in ("world", "music"):
        text = ", ".join("%s %s" % (key, "-" if value is None else ("%.3f" % value if isinstance(value, float) else value))
                         for key, value in figures[name].items())
        print("%s: %s" % (name, text))
    w = figures["world"]
    m = figures["music"]
    if w["lufs"] is None or m["lufs"] is None:
        print("silent recording: world %s, music %s" % (w["lufs"], m["lufs"]))
        return 2

    failures = []
    for key, what in (("lufs", "loudness (LUFS-style)"), ("a", "A-weighted level"), ("band", "level between 150 Hz and 4 kHz")):
        margin = w[key] - m[key]
        print("world over music, %s: %.1f dB" % (what, margin))
        if margin < MIN_WORLD_OVER_MUSIC_DB:
            failures.append("the world is only %.1f dB over the music by its %s, needs %.1f dB" %
                            (margin, what, MIN_WORLD_OVER_MUSIC_DB))
    if w["share 150-4k"] < WORLD_BAND_SHARE:
        failures.append("the world carries %.0f %% of its energy between 150 Hz and 4 kHz, needs %.0f %%" %
                        (100 * w["share 150-4k"], 100 * WORLD_BAND_SHARE))
    if m["share <500"] > MUSIC_LOW_SHARE:
        failures.append("the music holds %.0f %% of its energy under 500 Hz, at most %.0f %%" %
                        (100 * m["share <500"], 100 * MUSIC_LOW_SHARE))
    if w["near full scale"] > 0:
        failures.append("the world reaches OpenAL's limiter: %d samples at %.0f %% of full scale or more (peak %.3f)" %
                        (w["near full scale"], 100 * WORLD_PEAK_LIMIT, w["peak"]))
    if w["peak"] + m["peak"] > 1.0:
        failures.append("world (peak %.3f) and music (peak %.3f) together can clip" % (w["peak"], m["peak"]))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

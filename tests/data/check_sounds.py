#!/usr/bin/python3
"""Listens to the shipped sounds the way a player would, by measurement: every positional
sound (shots, engines, explosions, hits) carries most of its energy between 150 Hz and 4 kHz,
where speakers and ears hear it; sounds of one kind are equally loud by their A-weighted
loudness; one machine-gun shot is one crack; the music is in stereo, over the whole band, and
the default playlist runs for minutes before it repeats.

How loud the battle is against the music is not judged here: at the chase camera the effects
arrive quieter than in their files and overlap, and the descriptions' gains and the default
volumes count too. tests/clientint/SoundMixTest.cpp records a real game and measures that.

Usage: check_sounds.py REPOSITORY_ROOT. Exit status 0 when every check holds; each failed
check prints one line.
"""

import os
import subprocess
import sys
import tempfile
import wave
import xml.etree.ElementTree as ElementTree

import numpy as np

WORLD = ["shot_cannon", "shot_rocket", "shot_mortar", "shot_machinegun", "engine_light", "engine_heavy",
         "expl_small", "expl_big", "expl_tank", "hit_metal", "hit_ground"]
SAMPLES = ["pick_repair", "pick_armour", "pick_ammo", "pick_weapon", "pick_power", "hud_hit_small",
           "hud_hit_big", "retro_pick"]
ENGINES = ["engine_light", "engine_heavy"]

# Thresholds.
ENGINE_BAND_SHARE = 0.6   # engines must be heard, not felt
WORLD_BAND_SHARE = 0.5
LOUDNESS_SPREAD_DB = 3.0  # each sound within this of its group's median
SAMPLES_UNDER_WORLD_DB = 3.0
MIN_SONG_SECONDS = 100.0
MIN_PLAYLIST_SECONDS = 240.0
MIN_SHARE_ABOVE_6K = 0.005  # a one-pole cut at 6 kHz leaves 0.2 %

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def read_wav(path):
    with wave.open(path, "rb") as source:
        rate = source.getframerate()
        channels = source.getnchannels()
        data = np.frombuffer(source.readframes(source.getnframes()), dtype="<i2").astype(float) / 32768.0
    return rate, data.reshape(-1, channels).T


def band_share(signal, rate, lo, hi):
    power = np.abs(np.fft.rfft(signal)) ** 2
    frequencies = np.fft.rfftfreq(len(signal), 1.0 / rate)
    total = power[frequencies > 0].sum()
    return power[(frequencies >= lo) & (frequencies <= hi)].sum() / total if total > 0 else 0.0


def a_weighted(signal, rate):
    f2 = np.fft.rfftfreq(len(signal), 1.0 / rate) ** 2
    ra = 12194.0 ** 2 * f2 ** 2 / ((f2 + 20.6 ** 2) * np.sqrt((f2 + 107.7 ** 2) * (f2 + 737.9 ** 2)) * (f2 + 12194.0 ** 2))
    return np.fft.irfft(np.fft.rfft(signal) * ra * 1.2589, len(signal))


def loudness_db(signal, rate, window=0.2):
    """A-weighted power of the loudest window, in dB of full scale."""
    power = a_weighted(signal, rate) ** 2
    count = max(1, min(len(power), int(window * rate)))
    cumulative = np.concatenate([[0.0], np.cumsum(power)])
    means = (cumulative[count:] - cumulative[:-count]) / count
    return 10.0 * np.log10(max(means.max(), 1e-12))


def onsets(signal, rate):
    """Attacks: the smoothed level rising through half its peak, at least 30 ms apart."""
    level = np.convolve(np.abs(signal), np.ones(int(0.002 * rate)) / int(0.002 * rate), mode="same")
    above = level > 0.5 * level.max()
    starts = np.flatnonzero(above[1:] & ~above[:-1]) + 1
    if above[0]:
        starts = np.concatenate([[0], starts])
    kept = []
    for start in starts:
        if not kept or start - kept[-1] > 0.03 * rate:
            kept.append(start)
    return len(kept)


def check_effects(root):
    sounds = os.path.join(root, "data", "sounds")
    world = {}
    for name in WORLD:
        rate, channels = read_wav(os.path.join(sounds, name + ".wav"))
        if len(channels) != 1:
            fail(name + ": positional sounds must be mono")
        signal = channels[0]
        share = band_share(signal, rate, 150.0, 4000.0)
        needed = ENGINE_BAND_SHARE if name in ENGINES else WORLD_BAND_SHARE
        if share < needed:
            fail("%s: %.0f %% of its energy between 150 Hz and 4 kHz, needs %.0f %%" % (name, 100 * share, 100 * needed))
        world[name] = loudness_db(signal, rate)
        if name in ENGINES:
            # A loop without a click: the step from the last sample to the first is no larger
            # than the steps inside.
            step = abs(signal[0] - signal[-1])
            if step > 4.0 * np.percentile(np.abs(np.diff(signal)), 99):
                fail("%s: the loop clicks where it wraps (step %.3f)" % (name, step))
    rate, channels = read_wav(os.path.join(sounds, "shot_machinegun.wav"))
    cracks = onsets(channels[0], rate)
    if cracks != 1:
        fail("shot_machinegun: %d cracks in one shot" % cracks)

    samples = {}
    for name in SAMPLES:
        rate, channels = read_wav(os.path.join(sounds, name + ".wav"))
        samples[name] = loudness_db(channels[0], rate)

    for group, values in (("positional sound", world), ("sample", samples)):
        middle = float(np.median(list(values.values())))
        for name, value in values.items():
            if abs(value - middle) > LOUDNESS_SPREAD_DB:
                fail("%s %s: loudness %.1f dB, %.1f dB from the median %.1f dB" % (group, name, value, value - middle, middle))
    world_level = float(np.median(list(world.values())))
    sample_level = float(np.median(list(samples.values())))
    if sample_level > world_level - SAMPLES_UNDER_WORLD_DB:
        fail("samples (%.1f dB) are not under the positional sounds (%.1f dB)" % (sample_level, world_level))


def check_music(root):
    music = os.path.join(root, "data", "music")
    playlist = ElementTree.parse(os.path.join(music, "music.xml")).getroot()
    total = 0.0
    songs = [song.get("file") for song in playlist.iter("song")]
    with tempfile.TemporaryDirectory() as work:
        for index, name in enumerate(songs):
            decoded = os.path.join(work, "%d.wav" % index)
            subprocess.run(["oggdec", "--quiet", "-o", decoded, os.path.join(music, name)], check=True)
            rate, channels = read_wav(decoded)
            length = channels.shape[1] / rate
            total += length
            if len(channels) != 2 or np.allclose(channels[0], channels[1]):
                fail(name + ": the song is not stereo")
            if length < MIN_SONG_SECONDS:
                fail("%s: %.0f s long, needs %.0f s" % (name, length, MIN_SONG_SECONDS))
            mono = channels.mean(axis=0)
            above = 1.0 - band_share(mono, rate, 0.0, 6000.0)
            if above < MIN_SHARE_ABOVE_6K:
                fail("%s: cut off above 6 kHz (%.3f %% of its energy above)" % (name, 100 * above))
    if total < MIN_PLAYLIST_SECONDS:
        fail("the default playlist repeats after %.0f s, needs %.0f s" % (total, MIN_PLAYLIST_SECONDS))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    check_effects(root)
    check_music(root)
    if failures:
        return 1
    print("all sound checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

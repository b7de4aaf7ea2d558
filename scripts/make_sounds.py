#!/usr/bin/python3
"""Synthesises the game's sounds and music.

Sound effects go to data/sounds/ as 16-bit mono WAV at 22050 Hz: the mixer plays them as
samples (pick-ups, menu clicks, hits on the HUD) and OpenAL places them in the world (shots,
engines, explosions); positional sounds must be mono. Engine sounds hold a whole number of
periods of every partial so that they loop without a click.

Music goes to data/music/ as Ogg Vorbis (mono, 22050 Hz), encoded with oggenc from
vorbis-tools. Everything is made from a fixed seed, so running the script again gives the
same sounds.

Usage: scripts/make_sounds.py [repository root]
"""

import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 22050
rng = np.random.default_rng(20261214)


def seconds(duration):
    return np.arange(int(duration * RATE)) / RATE


def noise(duration):
    return rng.uniform(-1.0, 1.0, int(duration * RATE))


def lowpass(signal, cutoff):
    """One-pole low-pass; cutoff in Hz, may be an array (one value per sample)."""
    if np.isscalar(cutoff):
        # Applied in the frequency domain, with room so that the tail does not wrap round.
        size = len(signal) + RATE // 2
        frequencies = np.fft.rfftfreq(size, 1.0 / RATE)
        response = 1.0 / (1.0 + 1j * frequencies / cutoff)
        return np.fft.irfft(np.fft.rfft(signal, size) * response, size)[:len(signal)]
    cutoff = np.broadcast_to(np.asarray(cutoff, dtype=float), signal.shape)
    alpha = 1.0 - np.exp(-2.0 * np.pi * cutoff / RATE)
    out = np.empty_like(signal)
    state = 0.0
    for i, (value, a) in enumerate(zip(signal, alpha)):
        state += a * (value - state)
        out[i] = state
    return out


def highpass(signal, cutoff):
    return signal - lowpass(signal, cutoff)


def envelope(duration, attack, decay_rate):
    t = seconds(duration)
    rise = np.clip(t / max(attack, 1e-4), 0.0, 1.0)
    return rise * np.exp(-t * decay_rate)


def sweep(duration, start, end, shape=np.sin):
    t = seconds(duration)
    frequency = start * (end / start) ** (t / duration)
    phase = 2.0 * np.pi * np.cumsum(frequency) / RATE
    return shape(phase)


def square(phase):
    return np.sign(np.sin(phase))


def normalise(signal, peak=0.9):
    top = np.max(np.abs(signal))
    return signal if top == 0 else signal * (peak / top)


def fade_out(signal, duration=0.02):
    count = min(len(signal), int(duration * RATE))
    signal = signal.copy()
    signal[-count:] *= np.linspace(1.0, 0.0, count)
    return signal


def write_wav(path, signal):
    samples = np.clip(signal, -1.0, 1.0)
    data = (samples * 32767.0).astype("<i2").tobytes()
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(data)


# ---- shots -----------------------------------------------------------------------------

def shot_cannon():
    d = 0.9
    boom = lowpass(noise(d), 900.0) * envelope(d, 0.002, 7.0)
    thump = sweep(d, 120.0, 40.0) * envelope(d, 0.001, 9.0)
    crack = highpass(noise(d), 2500.0) * envelope(d, 0.0005, 60.0)
    return fade_out(normalise(boom * 1.2 + thump * 0.9 + crack * 0.5))


def shot_rocket():
    d = 1.2
    t = seconds(d)
    hiss = highpass(noise(d), 1200.0) * np.minimum(t / 0.05, 1.0) * np.exp(-t * 2.5)
    whoosh = lowpass(noise(d), 400.0 + 1500.0 * np.exp(-t * 3.0)) * envelope(d, 0.01, 3.0)
    ignition = lowpass(noise(d), 1500.0) * envelope(d, 0.001, 30.0)
    return fade_out(normalise(hiss * 0.6 + whoosh * 1.0 + ignition * 0.8))


def shot_mortar():
    d = 1.0
    thump = sweep(d, 90.0, 35.0) * envelope(d, 0.002, 6.0)
    pop = lowpass(noise(d), 600.0) * envelope(d, 0.001, 14.0)
    tube = sweep(d, 300.0, 180.0) * envelope(d, 0.005, 10.0) * 0.3
    return fade_out(normalise(thump + pop * 1.3 + tube))


def shot_machinegun():
    d = 0.35
    t = seconds(d)
    burst = np.zeros_like(t)
    for start in (0.0, 0.11, 0.22):
        local = np.clip(t - start, 0.0, None)
        gate = (t >= start).astype(float)
        burst += gate * np.exp(-local * 45.0)
    crack = highpass(noise(d), 1800.0) * burst
    body = lowpass(noise(d), 700.0) * burst
    return fade_out(normalise(crack * 0.7 + body))


# ---- engines (seamless loops) --------------------------------------------------------------

def engine(base, partials, rumble_cutoff, duration=2.0):
    """A loop of a whole number of periods of the base and its partials."""
    periods = round(base * duration)
    duration = periods / base
    t = seconds(duration)
    n = len(t)
    signal = np.zeros(n)
    for multiple, level in partials:
        signal += level * np.sin(2.0 * np.pi * base * multiple * t)
    # Firing pulses of the cylinders: a periodic train, smoothed.
    pulses = (np.sin(2.0 * np.pi * base * 2.0 * t) > 0.7).astype(float)
    signal += 0.6 * lowpass(np.tile(pulses, 3), rumble_cutoff)[n:2 * n]
    # Noise made periodic by working on three copies and keeping the middle one.
    rough = lowpass(np.tile(noise(duration)[:n], 3), rumble_cutoff)[n:2 * n]
    signal += 0.5 * rough
    return normalise(signal - signal.mean(), 0.7)


def engine_light():
    return engine(38.0, [(1, 1.0), (2, 0.5), (3, 0.35), (5, 0.15)], 500.0)


def engine_heavy():
    return engine(24.0, [(1, 1.0), (2, 0.7), (3, 0.4), (4, 0.2)], 300.0)


# ---- explosions and hits -------------------------------------------------------------------

def explosion(d, cutoff_start, cutoff_end, decay, sub):
    t = seconds(d)
    cutoff = cutoff_end + (cutoff_start - cutoff_end) * np.exp(-t * 4.0)
    rumble = lowpass(noise(d), cutoff) * envelope(d, 0.004, decay)
    low = sweep(d, sub, sub * 0.4) * envelope(d, 0.003, decay * 1.2)
    debris = highpass(noise(d), 3000.0) * envelope(d, 0.001, decay * 3.0) * 0.3
    return fade_out(normalise(rumble * 1.3 + low * 0.8 + debris), 0.1)


def expl_small():
    return explosion(1.2, 2500.0, 300.0, 4.0, 80.0)


def expl_big():
    return explosion(2.2, 2000.0, 200.0, 2.2, 60.0)


def expl_tank():
    first = explosion(2.5, 2200.0, 180.0, 1.8, 50.0)
    second = explosion(1.5, 1800.0, 250.0, 3.0, 70.0)
    offset = int(0.35 * RATE)
    first[offset:offset + len(second)] += second[:len(first) - offset] * 0.7
    return normalise(first)


def hit_metal():
    d = 1.0
    t = seconds(d)
    ring = sum(level * np.sin(2.0 * np.pi * f * t) * np.exp(-t * rate)
               for f, level, rate in ((523.0, 1.0, 6.0), (1187.0, 0.6, 9.0), (2219.0, 0.4, 14.0), (3301.0, 0.25, 20.0)))
    clang = highpass(noise(d), 2000.0) * envelope(d, 0.0005, 40.0)
    thud = lowpass(noise(d), 500.0) * envelope(d, 0.001, 12.0)
    return fade_out(normalise(ring * 0.6 + clang * 0.6 + thud))


def hit_ground():
    d = 0.9
    thud = lowpass(noise(d), 350.0) * envelope(d, 0.002, 7.0)
    dirt = lowpass(highpass(noise(d), 800.0), 3000.0) * envelope(d, 0.01, 9.0) * 0.5
    low = sweep(d, 70.0, 35.0) * envelope(d, 0.002, 8.0)
    return fade_out(normalise(thud * 1.4 + dirt + low * 0.7))


# ---- samples: pick-ups, HUD hits, menu --------------------------------------------------

def chime(notes, note_length, shape=np.sin, decay=6.0):
    parts = []
    for frequency in notes:
        t = seconds(note_length)
        tone = shape(2.0 * np.pi * frequency * t) + 0.3 * shape(2.0 * np.pi * frequency * 2.0 * t)
        parts.append(tone * envelope(note_length, 0.004, decay))
    return fade_out(normalise(np.concatenate(parts), 0.8))


def pick_repair():
    return chime([523.25, 659.25, 783.99], 0.12)


def pick_armour():
    d = 0.5
    clunk = lowpass(noise(d), 900.0) * envelope(d, 0.001, 20.0)
    ring = np.sin(2.0 * np.pi * 330.0 * seconds(d)) * envelope(d, 0.002, 8.0)
    return fade_out(normalise(clunk + ring * 0.6, 0.8))


def pick_ammo():
    d = 0.12
    click = highpass(noise(d), 1500.0) * envelope(d, 0.0005, 60.0)
    clack = lowpass(noise(d), 1200.0) * envelope(d, 0.0005, 50.0)
    return fade_out(normalise(np.concatenate([click, clack * 0.8, np.zeros(int(0.03 * RATE)), click]), 0.8))


def pick_weapon():
    return chime([392.0, 587.33, 783.99, 1174.66], 0.09, decay=10.0)


def pick_power():
    d = 0.7
    rise = sweep(d, 220.0, 1320.0) * envelope(d, 0.02, 2.0)
    sparkle = sweep(d, 880.0, 2640.0) * envelope(d, 0.05, 3.0) * 0.3
    return fade_out(normalise(rise + sparkle, 0.8), 0.08)


def hud_hit_small():
    d = 0.25
    return fade_out(normalise(lowpass(noise(d), 600.0) * envelope(d, 0.001, 25.0), 0.7))


def hud_hit_big():
    d = 0.6
    thud = lowpass(noise(d), 400.0) * envelope(d, 0.001, 9.0)
    groan = sweep(d, 140.0, 60.0) * envelope(d, 0.005, 6.0)
    return fade_out(normalise(thud + groan * 0.7, 0.85))


def menu_click():
    d = 0.05
    t = seconds(d)
    tick = np.sin(2.0 * np.pi * 1800.0 * t) * np.exp(-t * 120.0)
    return fade_out(normalise(tick + highpass(noise(d), 3000.0) * np.exp(-t * 200.0) * 0.3, 0.6), 0.005)


def menu_select():
    return chime([659.25, 987.77], 0.07, decay=18.0)


# Retro theme: the same events in square waves.
def retro_pick():
    return chime([523.25, 783.99, 1046.5], 0.08, shape=square, decay=12.0) * 0.5


def retro_click():
    d = 0.04
    return fade_out(square(2.0 * np.pi * 1200.0 * seconds(d)) * envelope(d, 0.001, 80.0) * 0.4, 0.005)


SOUNDS = {
    "shot_cannon": shot_cannon, "shot_rocket": shot_rocket, "shot_mortar": shot_mortar,
    "shot_machinegun": shot_machinegun, "engine_light": engine_light, "engine_heavy": engine_heavy,
    "expl_small": expl_small, "expl_big": expl_big, "expl_tank": expl_tank, "hit_metal": hit_metal,
    "hit_ground": hit_ground, "pick_repair": pick_repair, "pick_armour": pick_armour,
    "pick_ammo": pick_ammo, "pick_weapon": pick_weapon, "pick_power": pick_power,
    "hud_hit_small": hud_hit_small, "hud_hit_big": hud_hit_big, "menu_click": menu_click,
    "menu_select": menu_select, "retro_pick": retro_pick, "retro_click": retro_click,
}


# ---- music -----------------------------------------------------------------------------

NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def note_frequency(name):
    """'A4', 'C#3', 'Bb2' -> Hz."""
    pitch = NOTE_NAMES[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        pitch, rest = pitch + 1, rest[1:]
    elif rest.startswith("b"):
        pitch, rest = pitch - 1, rest[1:]
    midi = 12 * (int(rest) + 1) + pitch
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


def chord_tones(root, quality):
    base = note_frequency(root)
    steps = {"maj": (0, 4, 7), "min": (0, 3, 7), "sus": (0, 5, 7)}[quality]
    return [base * 2.0 ** (s / 12.0) for s in steps]


def voice(frequency, duration, timbre, decay):
    t = seconds(duration)
    if timbre == "pad":
        tone = np.sin(2 * np.pi * frequency * t) + 0.5 * np.sin(2 * np.pi * frequency * 1.005 * t)
        env = np.minimum(t / 0.3, 1.0) * np.minimum((duration - t) / 0.3, 1.0)
    elif timbre == "pluck":
        tone = sum(np.sin(2 * np.pi * frequency * k * t) / k for k in (1, 2, 3, 4))
        env = envelope(duration, 0.005, decay)
    elif timbre == "square":
        tone = lowpass(square(2 * np.pi * frequency * t), 2500.0)
        env = envelope(duration, 0.005, decay)
    else:  # bass
        tone = np.sin(2 * np.pi * frequency * t) + 0.4 * np.sin(2 * np.pi * frequency * 2 * t)
        env = envelope(duration, 0.01, decay)
    return tone * env


def drum(kind, duration):
    t = seconds(duration)
    if kind == "kick":
        return sweep(duration, 110.0, 40.0) * np.exp(-t * 18.0)
    if kind == "snare":
        return (highpass(noise(duration), 1000.0) * 0.8 + np.sin(2 * np.pi * 190 * t) * 0.4) * np.exp(-t * 22.0)
    return highpass(noise(duration), 5000.0) * np.exp(-t * 60.0) * 0.5


def song(progression, tempo, bars_per_chord, repeats, lead_timbre, arp_pattern, seed):
    local = np.random.default_rng(seed)
    beat = 60.0 / tempo
    bar = 4 * beat
    total = len(progression) * bars_per_chord * bar * repeats
    mix = np.zeros(int(total * RATE) + RATE)

    def add(signal, at, level):
        start = int(at * RATE)
        end = min(len(mix), start + len(signal))
        mix[start:end] += signal[:end - start] * level

    position = 0.0
    for repeat in range(repeats):
        for root, quality in progression:
            tones = chord_tones(root, quality)
            span = bars_per_chord * bar
            for tone in tones:
                add(voice(tone, span, "pad", 0.0), position, 0.10)
            add(voice(tones[0] / 2.0, span, "bass", 1.0), position, 0.0)
            for step in range(int(span / beat)):
                add(voice(tones[0] / 2.0, beat * 0.9, "bass", 3.0), position + step * beat, 0.35)
                add(drum("kick" if step % 2 == 0 else "snare", beat), position + step * beat, 0.30)
                add(drum("hat", beat / 2), position + step * beat + beat / 2, 0.15)
            if repeat > 0:
                eighth = beat / 2
                for step in range(int(span / eighth)):
                    index = arp_pattern[step % len(arp_pattern)]
                    octave = 2.0 if local.random() < 0.25 else 1.0
                    add(voice(tones[index] * 2.0 * octave, eighth, lead_timbre, 6.0), position + step * eighth, 0.12)
            position += span
    mix = mix[:int(position * RATE) + RATE // 2]
    return fade_out(normalise(lowpass(mix, 6000.0), 0.8), 2.0)


SONGS = {
    "song_patrol": dict(progression=[("A3", "min"), ("F3", "maj"), ("C4", "maj"), ("G3", "maj")],
                        tempo=100, bars_per_chord=1, repeats=5, lead_timbre="pluck",
                        arp_pattern=[0, 1, 2, 1, 0, 2, 1, 2], seed=1),
    "song_steel": dict(progression=[("D3", "min"), ("Bb2", "maj"), ("G3", "min"), ("A3", "sus")],
                       tempo=84, bars_per_chord=1, repeats=4, lead_timbre="pluck",
                       arp_pattern=[0, 2, 1, 2], seed=2),
    "song_chip": dict(progression=[("C4", "maj"), ("A3", "min"), ("F3", "maj"), ("G3", "maj")],
                      tempo=132, bars_per_chord=1, repeats=6, lead_timbre="square",
                      arp_pattern=[0, 1, 2, 1], seed=3),
}


def encode_ogg(signal, path):
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "song.wav")
        write_wav(source, signal)
        subprocess.run(["oggenc", "--quiet", "-q", "1", "-o", path, source], check=True)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    sounds = os.path.join(root, "data", "sounds")
    music = os.path.join(root, "data", "music")
    os.makedirs(sounds, exist_ok=True)
    os.makedirs(music, exist_ok=True)
    for name, make in SOUNDS.items():
        write_wav(os.path.join(sounds, name + ".wav"), make())
    for name, parameters in SONGS.items():
        encode_ogg(song(**parameters), os.path.join(music, name + ".ogg"))


if __name__ == "__main__":
    main()

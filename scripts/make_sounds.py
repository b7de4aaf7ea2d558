#!/usr/bin/python3
"""Synthesises the game's sounds and music.

Sound effects go to data/sounds/ as 16-bit mono WAV at 22050 Hz: the mixer plays them as
samples (pick-ups, hits on the HUD) and OpenAL places them in the world (shots, engines,
explosions); positional sounds must be mono. Engine sounds are built on a loop of a whole
number of samples with circular filters, so that they loop without a click.

Every effect carries most of its energy where ears and small speakers hear it (150 Hz to
4 kHz), and effects are made equally loud by their A-weighted loudness, not by their peaks:
the positional sounds to one level, the HUD and pick-up samples lower. The descriptions in
data/sounds/*.xml then balance them (an engine under a shot).

Music goes to data/music/ as stereo Ogg Vorbis at 22050 Hz (the mixer's own rate), encoded
with oggenc from vorbis-tools, made to one integrated loudness. The songs are bright: bass
and kick speak through their overtones and little is left under 120 Hz, so that the music
does not cover the engines' band; the default music volume puts them under the battle.
Everything is made from fixed seeds, so running the script again gives the same sounds.

Usage: scripts/make_sounds.py [repository root] [--effects-only]
"""

import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 22050
rng = np.random.default_rng(20261214)

# Loudness targets of the effects (dB of A-weighted power over the loudest 200 ms, full
# scale = 0 dB). The descriptions' gains (0.16 to 0.32) play the positional sounds 10 to 16 dB
# lower in the game, so that many of them together at the chase camera stay well under
# OpenAL's limiter; the samples are made lower to keep their place under them and to leave
# room for the music beside a loud moment of the world.
WORLD_LOUDNESS = -14.0
SAMPLE_LOUDNESS = -36.0
# The songs' integrated loudness (LUFS-style). The default music volume (18 of 128) plays them
# about 17 dB lower, a bed about 10 dB under the battle, and leaves the player room to turn
# them up.
MUSIC_LOUDNESS = -20.0


def seconds(duration):
    return np.arange(int(duration * RATE)) / RATE


def noise(duration):
    return rng.uniform(-1.0, 1.0, int(duration * RATE))


def _response(size, lo, hi, order=2):
    """Magnitude of a band-pass of the given order (lo or hi may be None)."""
    f = np.fft.rfftfreq(size, 1.0 / RATE)
    gain = np.ones_like(f)
    if lo:
        ratio = np.where(f > 0, lo / np.maximum(f, 1e-9), 1e9)
        gain /= np.sqrt(1.0 + ratio ** (2 * order))
    if hi:
        gain /= np.sqrt(1.0 + (f / hi) ** (2 * order))
    return gain


def band(signal, lo=None, hi=None, order=2):
    """Zero-phase filter with room so that the tail does not wrap round."""
    size = len(signal) + RATE // 2
    return np.fft.irfft(np.fft.rfft(signal, size) * _response(size, lo, hi, order), size)[:len(signal)]


def circular_band(signal, lo=None, hi=None, order=2):
    """The same filter on a loop: the end flows into the start."""
    size = len(signal)
    return np.fft.irfft(np.fft.rfft(signal) * _response(size, lo, hi, order), size)


def lowpass(signal, cutoff):
    return band(signal, hi=cutoff, order=1)


def highpass(signal, cutoff):
    return band(signal, lo=cutoff, order=1)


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


# ---- loudness --------------------------------------------------------------------------

def a_weighting(frequencies):
    f2 = np.asarray(frequencies, dtype=float) ** 2
    ra = (12194.0 ** 2 * f2 ** 2) / ((f2 + 20.6 ** 2) * np.sqrt((f2 + 107.7 ** 2) * (f2 + 737.9 ** 2)) * (f2 + 12194.0 ** 2))
    return ra * 10.0 ** (2.0 / 20.0)


def loudness(signal, window=0.2):
    """dB of the A-weighted power in the loudest window (a whole loop counts as one)."""
    size = len(signal)
    weighted = np.fft.irfft(np.fft.rfft(signal) * a_weighting(np.fft.rfftfreq(size, 1.0 / RATE)), size)
    power = weighted ** 2
    count = max(1, min(size, int(window * RATE)))
    sums = np.convolve(power, np.ones(count), mode="valid") / count
    return 10.0 * np.log10(max(np.max(sums), 1e-12))


def limit(signal, ceiling=0.98):
    """Soft limiter: quiet parts pass, peaks bend smoothly below the ceiling."""
    knee = 0.6 * ceiling
    out = signal.copy()
    over = np.abs(out) > knee
    excess = (np.abs(out[over]) - knee) / (ceiling - knee)
    out[over] = np.sign(out[over]) * (knee + (ceiling - knee) * np.tanh(excess))
    return out


def to_loudness(signal, target):
    """Scales to the target loudness; peaks that would clip are limited, then the level is
    corrected once more for what the limiter took away."""
    for _ in range(4):
        signal = limit(signal * 10.0 ** ((target - loudness(signal)) / 20.0))
    return signal


def write_wav(path, signal, channels=1):
    samples = np.clip(signal, -1.0, 1.0)
    if channels == 2:
        samples = samples.T.reshape(-1)
    data = (samples * 32767.0).astype("<i2").tobytes()
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(data)


# ---- shots -----------------------------------------------------------------------------

def shot_cannon():
    d = 0.9
    t = seconds(d)
    blast = band(noise(d), 150.0, 3000.0) * envelope(d, 0.001, 9.0)
    boom = band(noise(d), 60.0, 500.0) * envelope(d, 0.003, 5.0)
    thump = sweep(d, 160.0, 70.0) * envelope(d, 0.001, 10.0)
    crack = band(noise(d), 2000.0, 6000.0) * np.exp(-t * 70.0)
    return fade_out(blast * 1.2 + boom * 0.9 + thump * 0.5 + crack * 0.6)


def shot_rocket():
    d = 1.2
    t = seconds(d)
    ignition = band(noise(d), 200.0, 2500.0) * envelope(d, 0.001, 25.0)
    hiss = band(noise(d), 1000.0, 5000.0) * np.minimum(t / 0.05, 1.0) * np.exp(-t * 2.2)
    roar = band(noise(d), 150.0, 1300.0) * envelope(d, 0.02, 2.5)
    return fade_out(ignition * 1.0 + hiss * 0.7 + roar * 0.9, 0.1)


def shot_mortar():
    # The hollow "thoomp" of a shell leaving its tube: a pop, the tube's ring falling in pitch
    # and the hiss of the shell going up.
    d = 0.9
    t = seconds(d)
    pop = band(noise(d), 150.0, 1800.0) * envelope(d, 0.001, 28.0)
    ring = sweep(d, 330.0, 210.0) * envelope(d, 0.002, 11.0)
    body = sweep(d, 170.0, 110.0) * envelope(d, 0.002, 14.0)
    hiss = band(noise(d), 1500.0, 5000.0) * np.clip(t / 0.08, 0.0, 1.0) * np.exp(-t * 6.0)
    return fade_out(pop * 1.6 + ring * 0.6 + body * 0.3 + hiss * 0.3, 0.1)


def shot_machinegun():
    # One shot: one crack. The weapon's rate of fire makes the burst.
    d = 0.2
    t = seconds(d)
    crack = band(noise(d), 1500.0, 6000.0) * np.exp(-t * 90.0)
    body = band(noise(d), 180.0, 1500.0) * envelope(d, 0.0005, 40.0)
    thump = np.sin(2.0 * np.pi * 150.0 * t) * envelope(d, 0.0005, 45.0)
    return fade_out(crack * 0.9 + body * 1.0 + thump * 0.3, 0.01)


# ---- engines (seamless loops) --------------------------------------------------------------

def engine(firing, bark, clatter, whine, rattle_rate, duration=2.0, seed=0):
    """A loop of a whole number of firing cycles: four cylinder barks per cycle (a decaying
    resonance at `bark` Hz on a low thump), track and gear clatter (band noise pulsed with the
    firing and the track links), and a gear whine. Every part is periodic in the loop."""
    local = np.random.default_rng(seed)
    cycle = int(round(4 * RATE / firing))
    cycles = max(1, int(round(duration * RATE / cycle)))
    n = cycle * cycles

    pattern = np.zeros(2 * cycle)
    tc = np.arange(cycle) / RATE
    for index, level in enumerate((1.0, 0.8, 0.95, 0.85)):
        shot = level * (np.sin(2.0 * np.pi * bark * tc) * np.exp(-tc * 90.0) +
                        0.6 * np.sin(2.0 * np.pi * bark * 0.47 * tc) * np.exp(-tc * 60.0) +
                        0.25 * np.sin(2.0 * np.pi * firing * 2.0 * tc) * np.exp(-tc * 40.0))
        start = index * cycle // 4
        pattern[start:start + cycle] += shot
    pattern = pattern[:cycle] + pattern[cycle:]
    barks = np.tile(pattern, cycles)
    pulse = circular_band(np.abs(barks), hi=60.0)
    pulse = pulse / max(np.max(pulse), 1e-9)

    links = max(1, int(round(rattle_rate * n / RATE)))
    link_phase = (np.arange(n) * links / n) % 1.0
    link = np.exp(-link_phase * 14.0)
    grind = circular_band(local.uniform(-1.0, 1.0, n), clatter[0], clatter[1], order=3)
    grind = grind / np.sqrt(np.mean(grind ** 2))
    clank = circular_band(local.uniform(-1.0, 1.0, n), 1200.0, 4000.0, order=3)
    clank = clank / np.sqrt(np.mean(clank ** 2))

    k = round(whine * n / RATE)
    gear = np.sin(2.0 * np.pi * k * np.arange(n) / n) * (0.7 + 0.3 * pulse)
    rumble = np.sin(2.0 * np.pi * cycles * 4 * np.arange(n) / n)

    signal = (barks / np.sqrt(np.mean(barks ** 2)) * 1.0 + grind * (0.3 + 0.5 * pulse) * 0.7 +
              clank * link * 0.5 + gear * 0.25 + rumble * 0.12)
    return signal - signal.mean()


def engine_light():
    return engine(firing=46.0, bark=520.0, clatter=(400.0, 2600.0), whine=1150.0, rattle_rate=11.0, seed=7)


def engine_heavy():
    return engine(firing=31.0, bark=330.0, clatter=(250.0, 1800.0), whine=640.0, rattle_rate=7.0, seed=8)


# ---- explosions and hits -------------------------------------------------------------------

def explosion(d, bright, decay, sub):
    t = seconds(d)
    blast = band(noise(d), 120.0, bright) * envelope(d, 0.002, decay * 1.6)
    rumble = band(noise(d), 60.0, 700.0) * envelope(d, 0.01, decay)
    low = sweep(d, sub, sub * 0.5) * envelope(d, 0.003, decay * 1.2)
    debris = band(noise(d), 1500.0, 5000.0) * envelope(d, 0.02, decay * 1.3)
    crackle = band(noise(d), 800.0, 3500.0) * (rng.uniform(0, 1, len(t)) > 0.985) * envelope(d, 0.05, decay)
    return fade_out(blast * 1.2 + rumble * 0.9 + low * 0.35 + debris * 0.35 + crackle * 2.0, 0.1)


def expl_small():
    return explosion(1.2, 3500.0, 4.0, 110.0)


def expl_big():
    return explosion(2.2, 3000.0, 2.2, 90.0)


def expl_tank():
    first = explosion(2.5, 3200.0, 1.8, 80.0)
    second = explosion(1.5, 2600.0, 3.0, 100.0)
    offset = int(0.35 * RATE)
    first[offset:offset + len(second)] += second[:len(first) - offset] * 0.7
    return first


def hit_metal():
    d = 1.0
    t = seconds(d)
    ring = sum(level * np.sin(2.0 * np.pi * f * t) * np.exp(-t * rate)
               for f, level, rate in ((523.0, 1.0, 6.0), (1187.0, 0.6, 9.0), (2219.0, 0.4, 14.0), (3301.0, 0.25, 20.0)))
    clang = band(noise(d), 2000.0, 6000.0) * envelope(d, 0.0005, 40.0)
    thud = band(noise(d), 150.0, 800.0) * envelope(d, 0.001, 12.0)
    return fade_out(ring * 0.6 + clang * 0.6 + thud)


def hit_ground():
    d = 0.9
    thud = band(noise(d), 120.0, 600.0) * envelope(d, 0.002, 8.0)
    dirt = band(noise(d), 600.0, 3500.0) * envelope(d, 0.01, 9.0) * 0.6
    low = sweep(d, 160.0, 90.0) * envelope(d, 0.002, 10.0)
    return fade_out(thud * 1.4 + dirt + low * 0.2)


# ---- samples: pick-ups and HUD hits --------------------------------------------------------

def chime(notes, note_length, shape=np.sin, decay=6.0):
    parts = []
    for frequency in notes:
        t = seconds(note_length)
        tone = shape(2.0 * np.pi * frequency * t) + 0.3 * shape(2.0 * np.pi * frequency * 2.0 * t)
        parts.append(tone * envelope(note_length, 0.004, decay))
    return fade_out(np.concatenate(parts))


def pick_repair():
    return chime([523.25, 659.25, 783.99], 0.12)


def pick_armour():
    d = 0.5
    clunk = band(noise(d), 200.0, 1500.0) * envelope(d, 0.001, 20.0)
    ring = np.sin(2.0 * np.pi * 330.0 * seconds(d)) * envelope(d, 0.002, 8.0)
    return fade_out(clunk + ring * 0.6)


def pick_ammo():
    d = 0.12
    click = highpass(noise(d), 1500.0) * envelope(d, 0.0005, 60.0)
    clack = band(noise(d), 300.0, 1500.0) * envelope(d, 0.0005, 50.0)
    return fade_out(np.concatenate([click, clack * 0.8, np.zeros(int(0.03 * RATE)), click]))


def pick_weapon():
    return chime([392.0, 587.33, 783.99, 1174.66], 0.09, decay=10.0)


def pick_power():
    d = 0.7
    rise = sweep(d, 220.0, 1320.0) * envelope(d, 0.02, 2.0)
    sparkle = sweep(d, 880.0, 2640.0) * envelope(d, 0.05, 3.0) * 0.3
    return fade_out(rise + sparkle, 0.08)


def hud_hit_small():
    d = 0.25
    return fade_out(band(noise(d), 150.0, 1200.0) * envelope(d, 0.001, 25.0))


def hud_hit_big():
    d = 0.6
    thud = band(noise(d), 120.0, 900.0) * envelope(d, 0.001, 9.0)
    groan = sweep(d, 220.0, 110.0) * envelope(d, 0.005, 6.0)
    return fade_out(thud + groan * 0.7)


# Retro theme: the pick-ups in square waves.
def retro_pick():
    return chime([523.25, 783.99, 1046.5], 0.08, shape=square, decay=12.0)


# Positional sounds, placed in the world by OpenAL.
WORLD_SOUNDS = {
    "shot_cannon": shot_cannon, "shot_rocket": shot_rocket, "shot_mortar": shot_mortar,
    "shot_machinegun": shot_machinegun, "engine_light": engine_light, "engine_heavy": engine_heavy,
    "expl_small": expl_small, "expl_big": expl_big, "expl_tank": expl_tank, "hit_metal": hit_metal,
    "hit_ground": hit_ground,
}
# Samples the mixer plays as they are.
SAMPLE_SOUNDS = {
    "pick_repair": pick_repair, "pick_armour": pick_armour, "pick_ammo": pick_ammo,
    "pick_weapon": pick_weapon, "pick_power": pick_power, "hud_hit_small": hud_hit_small,
    "hud_hit_big": hud_hit_big, "retro_pick": retro_pick,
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
        tone = sum(np.sin(2 * np.pi * frequency * k * t) / k ** 1.5 for k in (1, 2, 3, 4, 5))
        env = np.minimum(t / 0.3, 1.0) * np.minimum((duration - t) / 0.3, 1.0)
    elif timbre == "pluck":
        tone = sum(np.sin(2 * np.pi * frequency * k * t) / k for k in (1, 2, 3, 4, 5, 6))
        env = envelope(duration, 0.004, decay)
    elif timbre == "square":
        tone = band(square(2 * np.pi * frequency * t), hi=7000.0)
        env = envelope(duration, 0.004, decay)
    elif timbre == "lead":
        vibrato = 1.0 + 0.004 * np.sin(2 * np.pi * 5.5 * t)
        phase = 2 * np.pi * frequency * np.cumsum(vibrato) / RATE
        tone = sum(np.sin(k * phase) / k for k in (1, 2, 3, 4, 5, 6, 7, 8))
        env = np.minimum(t / 0.02, 1.0) * np.exp(-t * decay) * np.minimum((duration - t) / 0.03, 1.0)
    else:  # bass: its overtones carry it, so that it is heard on small speakers and under a battle
        tone = sum(np.sin(2 * np.pi * frequency * k * t) / k ** 0.7 for k in (1, 2, 3, 4, 5, 6))
        env = envelope(duration, 0.01, decay)
    return tone * env


def drum(kind, duration):
    t = seconds(duration)
    if kind == "kick":
        return sweep(duration, 150.0, 60.0) * np.exp(-t * 18.0) + band(noise(duration), 1000.0, 5000.0) * np.exp(-t * 120.0) * 0.6
    if kind == "snare":
        return (band(noise(duration), 1000.0, 9000.0) * 0.8 + np.sin(2 * np.pi * 190 * t) * 0.4) * np.exp(-t * 20.0)
    if kind == "crash":
        return band(noise(duration), 3000.0, 10000.0) * np.exp(-t * 2.5) * 0.6
    return band(noise(duration), 6000.0, 10500.0) * np.exp(-t * 50.0) * 0.5


def song(sections, tempo, lead_timbre, seed):
    """A stereo song of sections; each section is (progression, repeats, parts), the parts a
    set of "pad", "bass", "drums", "arp", "lead". Instruments stand at their own places in the
    stereo field."""
    local = np.random.default_rng(seed)
    beat = 60.0 / tempo
    bar = 4 * beat
    total = sum(len(progression) * repeats * bar for progression, repeats, _ in sections)
    mix = np.zeros((2, int(total * RATE) + 2 * RATE))

    def add(signal, at, level, pan=0.0):
        start = int(at * RATE)
        end = min(mix.shape[1], start + len(signal))
        left = np.sqrt(0.5 * (1.0 - pan))
        right = np.sqrt(0.5 * (1.0 + pan))
        mix[0, start:end] += signal[:end - start] * level * left
        mix[1, start:end] += signal[:end - start] * level * right

    position = 0.0
    for progression, repeats, parts in sections:
        for _ in range(repeats):
            for root, quality in progression:
                tones = chord_tones(root, quality)
                if "pad" in parts:
                    for index, tone in enumerate(tones):
                        add(voice(tone * 2.0, bar, "pad", 0.0), position, 0.06, (-0.6, 0.0, 0.6)[index])
                for step in range(4):
                    at = position + step * beat
                    if "bass" in parts:
                        add(voice(tones[0] / 2.0, beat * 0.9, "bass", 3.0), at, 0.10, 0.0)
                    if "drums" in parts:
                        add(drum("kick" if step % 2 == 0 else "snare", beat), at, 0.16 if step % 2 == 0 else 0.22,
                            0.0 if step % 2 == 0 else 0.15)
                        add(drum("hat", beat / 2), at + beat / 2, 0.22, 0.5)
                        add(drum("hat", beat / 2), at, 0.12, -0.5)
                if "arp" in parts:
                    eighth = beat / 2
                    for step in range(8):
                        index = local.integers(0, 3) if local.random() < 0.2 else step % 3
                        octave = 2.0 if local.random() < 0.25 else 1.0
                        add(voice(tones[index] * 2.0 * octave, eighth, lead_timbre, 6.0), position + step * eighth,
                            0.12, -0.35 if step % 2 else 0.35)
                if "lead" in parts:
                    at = position
                    for length in (1.5, 0.5, 1.0, 1.0) if local.random() < 0.5 else (1.0, 1.0, 2.0):
                        tone = tones[local.integers(0, 3)] * 4.0
                        add(voice(tone, length * beat, "lead", 1.5), at, 0.10, 0.2)
                        at += length * beat
                position += bar
        if "crash" in parts:
            add(drum("crash", 2.0), position - bar * len(progression) * repeats, 0.25, -0.3)
    mix = mix[:, :int(position * RATE) + RATE]
    # What is left under 120 Hz would only be felt, and would cover the engines' band.
    mix = np.array([band(channel, lo=120.0, order=2) for channel in mix])
    for channel in range(2):
        mix[channel] = fade_out(mix[channel], 2.0)
    return mix


INTRO = {"pad"}
GROOVE = {"pad", "bass", "drums", "crash"}
FULL = {"pad", "bass", "drums", "arp", "crash"}
SOLO = {"pad", "bass", "drums", "lead", "crash"}
BREAK = {"pad", "arp"}

PATROL_A = [("A3", "min"), ("F3", "maj"), ("C4", "maj"), ("G3", "maj")]
PATROL_B = [("D3", "min"), ("A3", "min"), ("E3", "maj"), ("E3", "maj")]
STEEL_A = [("D3", "min"), ("Bb2", "maj"), ("G3", "min"), ("A3", "sus")]
STEEL_B = [("F3", "maj"), ("C3", "maj"), ("G3", "min"), ("A3", "maj")]
CHIP_A = [("C4", "maj"), ("A3", "min"), ("F3", "maj"), ("G3", "maj")]
CHIP_B = [("E3", "min"), ("F3", "maj"), ("D3", "min"), ("G3", "sus")]

SONGS = {
    "song_patrol": dict(sections=[(PATROL_A, 1, INTRO), (PATROL_A, 2, GROOVE), (PATROL_A, 2, FULL),
                                  (PATROL_B, 2, SOLO), (PATROL_A, 1, BREAK), (PATROL_B, 2, FULL),
                                  (PATROL_A, 2, SOLO), (PATROL_A, 1, INTRO)],
                        tempo=100, lead_timbre="pluck", seed=1),
    "song_steel": dict(sections=[(STEEL_A, 1, INTRO), (STEEL_A, 2, GROOVE), (STEEL_B, 2, SOLO),
                                 (STEEL_A, 2, FULL), (STEEL_B, 1, BREAK), (STEEL_A, 2, SOLO),
                                 (STEEL_B, 1, FULL), (STEEL_A, 1, INTRO)],
                       tempo=84, lead_timbre="pluck", seed=2),
    "song_chip": dict(sections=[(CHIP_A, 2, GROOVE), (CHIP_A, 2, FULL), (CHIP_B, 2, SOLO),
                                (CHIP_A, 1, BREAK), (CHIP_B, 2, FULL), (CHIP_A, 3, SOLO), (CHIP_B, 2, GROOVE),
                                (CHIP_A, 1, INTRO)],
                      tempo=132, lead_timbre="square", seed=3),
}


def k_weighting(frequencies):
    """Magnitude of the two filters of the broadcast loudness measure (a high shelf that hears
    the presence band as ears do, a high pass under 40 Hz) at our rate."""
    def response(b, a):
        z = np.exp(-1j * 2.0 * np.pi * frequencies / RATE)
        return (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)
    k = np.tan(np.pi * 1681.974450955533 / RATE)
    q = 0.7071752369554196
    vh = 10.0 ** (3.999843853973347 / 20.0)
    vb = vh ** 0.4996667741545416
    a0 = 1.0 + k / q + k * k
    shelf = response([(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0],
                     [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0])
    k = np.tan(np.pi * 38.13547087602444 / RATE)
    q = 0.5003270373238773
    a0 = 1.0 + k / q + k * k
    high = response([1.0, -2.0, 1.0], [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0])
    return np.abs(shelf * high)


def music_loudness(stereo):
    """Integrated loudness of the whole song (LUFS-style: K-weighted 400 ms blocks of both
    channels, the quiet ones left out by the absolute and relative gates), the measure the
    game's mix is checked by."""
    size = stereo.shape[1]
    gain = k_weighting(np.fft.rfftfreq(size, 1.0 / RATE))
    power = sum(np.fft.irfft(np.fft.rfft(channel) * gain, size) ** 2 for channel in stereo)
    block, step = int(0.4 * RATE), int(0.1 * RATE)
    cumulative = np.concatenate([[0.0], np.cumsum(power)])
    starts = np.arange(0, size - block + 1, step)
    means = (cumulative[starts + block] - cumulative[starts]) / block
    levels = -0.691 + 10.0 * np.log10(np.maximum(means, 1e-20))
    kept = means[levels > -70.0]
    relative = -0.691 + 10.0 * np.log10(kept.mean()) - 10.0
    return -0.691 + 10.0 * np.log10(means[levels > max(-70.0, relative)].mean())


def encode_ogg(stereo, path):
    gain = 10.0 ** ((MUSIC_LOUDNESS - music_loudness(stereo)) / 20.0)
    stereo = np.array([limit(channel * gain) for channel in stereo])
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "song.wav")
        write_wav(source, stereo, channels=2)
        subprocess.run(["oggenc", "--quiet", "-q", "0", "-o", path, source], check=True)


def main():
    arguments = [a for a in sys.argv[1:] if not a.startswith("--")]
    root = arguments[0] if arguments else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    sounds = os.path.join(root, "data", "sounds")
    music = os.path.join(root, "data", "music")
    os.makedirs(sounds, exist_ok=True)
    os.makedirs(music, exist_ok=True)
    for name, make in WORLD_SOUNDS.items():
        write_wav(os.path.join(sounds, name + ".wav"), to_loudness(make(), WORLD_LOUDNESS))
    for name, make in SAMPLE_SOUNDS.items():
        write_wav(os.path.join(sounds, name + ".wav"), to_loudness(make(), SAMPLE_LOUDNESS))
    if "--effects-only" in sys.argv:
        return
    for name, parameters in SONGS.items():
        encode_ogg(song(**parameters), os.path.join(music, name + ".ogg"))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Test and benchmark material for sound to light, made from the recorded drum kits of Debian's
hydrogen-drumkits: songs with a known tempo and beat grid, and noise alone.

    drum_tracks.py OUTDIR [NAME...]

Writes NAME.wav (48 kHz, 16 bit, mono) and NAME.beats for each track (all without names): one
line per beat of the grid, "<seconds> <1 if a kick starts on it, else 0>"; the noise tracks have
an empty grid. Same input, same files: every random choice is seeded.
"""
import os
import subprocess
import sys

import numpy as np

RATE = 48000
KITS = "/usr/share/hydrogen/data/drumkits"

# Each kit: the sample files of the voices the grooves use (first found wins).
KIT_VOICES = {
    "pearl": ("The Black Pearl 1.0", {
        "kick": "PearlKick-Hard.wav", "kick2": "PearlKick-Med.wav", "snare": "PearlSnare-Hard.wav",
        "ghost": "PearlSnare-Softest.wav", "hat": "SabianHatClosed-Med.wav",
        "hat2": "SabianHatClosed-Soft.wav", "open": "SabianHatOpen-Med.wav",
        "tom1": "PearlTom1-Hard.wav", "tom2": "PearlTom2-Hard.wav", "crash": "ZildjianSplash-Hard.wav",
        "ride": "PaisteRide-Med.wav", "stick": "PearlSideStick-Med.wav"}),
    "colombo": ("ColomboAcousticDrumkit", {
        "kick": "bassdrum-4mics-br-stereo-normal3.flac", "kick2": "bassdrum-4mics-br-stereo-soft2.flac",
        "snare": "snare-opaque-normal-mic-normal_shot2.flac", "ghost": "snare-opaque-2mics_normal-shot1.flac",
        "hat": "hihat-closed-1.flac", "hat2": "hihat-closed-4.flac", "open": "hihat-open-1.flac",
        "tom1": "tom-mid-1.flac", "tom2": "tom-low-1.flac", "crash": "crash16i__crash1.flac",
        "ride": "crash20i__ride4.flac", "stick": "stick-rim-9.flac"}),
    "bja": ("BJA_Pacific", {
        "kick": "BD_01.aiff", "kick2": "BD_03.aiff", "snare": "SN_01.aiff", "ghost": "SN_06.aiff",
        "hat": "HH_01.aiff", "hat2": "HH_04.aiff", "open": "HH2_01.aiff", "tom1": "TM_01.aiff",
        "tom2": "TM2_01.aiff", "crash": "RD2_01.aiff", "ride": "RD_01.aiff", "stick": "CB_01.aiff"}),
    "millo": ("Millo_MultiLayered3", {
        "kick": "bd_01.flac", "kick2": "bd_03.flac", "snare": "sd_01.flac", "ghost": "sd_06.flac",
        "hat": "hh_01.flac", "hat2": "hh_03.flac", "open": "ho_01.flac", "tom1": "t1_01.flac",
        "tom2": "ft_01.flac", "crash": "cc_01.flac", "ride": "rc_01.flac", "stick": "rs_01.flac"}),
    "millo1": ("Millo-Drums_v.1", {
        "kick": "bd1.flac", "kick2": "bd1.flac", "snare": "snare1.flac", "ghost": "snare3.flac",
        "hat": "closehihat3.flac", "hat2": "pedalhihat.flac", "open": "openhat2.flac",
        "tom1": "tom1_1.flac", "tom2": "tom2_1.flac", "crash": "crash.flac", "ride": "ride1.flac",
        "stick": "stick_Woody.flac"}),
}

GAIN = {"kick": 1.0, "kick2": 0.7, "snare": 0.7, "ghost": 0.25, "hat": 0.3, "hat2": 0.25, "open": 0.3,
        "tom1": 0.6, "tom2": 0.6, "crash": 0.35, "ride": 0.3, "stick": 0.4}

_cache = {}


def load(path, seconds=1.5):
    """A sample as mono float at RATE from its first sound, cut to `seconds` with a short fade."""
    if path not in _cache:
        raw = subprocess.run(["sox", path, "-t", "f32", "-r", str(RATE), "-c", "1", "-"],
                             check=True, capture_output=True).stdout
        s = np.frombuffer(raw, dtype=np.float32).astype(np.float64)
        # The hit begins at its first sound, not at the file's: some files lead with silence.
        s = s[np.argmax(np.abs(s) > 0.01 * np.max(np.abs(s))):][: int(seconds * RATE)].copy()
        fade = min(len(s), int(0.02 * RATE))
        s[len(s) - fade:] *= np.linspace(1, 0, fade)
        peak = np.max(np.abs(s)) or 1.0
        _cache[path] = s / peak
    return _cache[path]


class Song:
    def __init__(self, seconds, kit, seed):
        self.out = np.zeros(int(seconds * RATE) + RATE)
        self.folder, self.voices = KIT_VOICES[kit]
        self.rng = np.random.default_rng(seed)
        self.grid = []  # (seconds, kick)

    def hit(self, voice, t, gain=1.0, jitter=0.0):
        t += self.rng.uniform(-jitter, jitter)
        s = load(os.path.join(KITS, self.folder, self.voices[voice]))
        g = GAIN[voice] * gain * self.rng.uniform(0.85, 1.0)
        self.mix(s * g, t)

    def mix(self, s, t):
        i = int(round(t * RATE))
        if i < 0 or i >= len(self.out):
            return
        n = min(len(s), len(self.out) - i)
        self.out[i:i + n] += s[:n]

    def note(self, hz, t, length, gain):
        """A bass note: a sine and its octave with a 5 ms attack and a decay."""
        n = int(length * RATE)
        x = np.arange(n) / RATE
        env = np.minimum(1, x / 0.005) * np.exp(-x / (length * 0.6))
        self.mix(gain * env * (np.sin(2 * np.pi * hz * x) + 0.4 * np.sin(4 * np.pi * hz * x)), t)

    def pad(self, t, length, gain):
        """A soft chord with a slow attack, above the bass."""
        n = int(length * RATE)
        x = np.arange(n) / RATE
        env = np.minimum(1, x / 0.4) * np.minimum(1, (length - x) / 0.4)
        chord = sum(np.sin(2 * np.pi * f * x) for f in (220.0, 277.2, 329.6, 440.0))
        self.mix(gain * env * chord / 4, t)

    def write(self, outdir, name):
        out = self.out[: int(self.length * RATE)]
        out = out / max(np.max(np.abs(out)), 1e-9) * 0.9
        write_wav(os.path.join(outdir, name + ".wav"), out)
        with open(os.path.join(outdir, name + ".beats"), "w") as f:
            for t, kick in self.grid:
                f.write(f"{t:.6f} {int(kick)}\n")


def write_wav(path, x):
    data = (np.clip(x, -1, 1) * 32767).astype("<i2").tobytes()
    header = b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt " + \
        (16).to_bytes(4, "little") + (1).to_bytes(2, "little") + (1).to_bytes(2, "little") + \
        RATE.to_bytes(4, "little") + (RATE * 2).to_bytes(4, "little") + (2).to_bytes(2, "little") + \
        (16).to_bytes(2, "little") + b"data" + len(data).to_bytes(4, "little")
    with open(path, "wb") as f:
        f.write(header + data)


# A groove is one bar of four beats: (voice, position in beats) pairs. "swing" moves every
# second eighth to two thirds of the beat.
GROOVES = {
    # Rock: kick on 1, 3 and the and of 3, snare on 2 and 4, closed hats on the eighths.
    "rock": [("kick", 0), ("kick", 2), ("kick2", 2.5), ("snare", 1), ("snare", 3)] +
            [("hat", i / 2) for i in range(8)],
    # Dance: four on the floor, open hats on the off-beats, sixteenth hats, clap-snare on 2 and 4.
    "dance": [("kick", b) for b in range(4)] + [("open", b + 0.5) for b in range(4)] +
             [("hat2", i / 4) for i in range(16) if i % 2] + [("snare", 1), ("snare", 3)],
    # Swung: ride on the swung eighths, kick on 1 and 3 with a pickup, snare on 2 and 4, ghosts.
    "swing": [("kick", 0), ("kick", 2), ("kick2", 1.5), ("snare", 1), ("snare", 3), ("ghost", 2.5)] +
             [("ride", i / 2) for i in range(8)],
    # Funk: syncopated kicks on sixteenths, snare on 2 and 4, sixteenth hats.
    "funk": [("kick", 0), ("kick2", 0.75), ("kick", 2), ("kick2", 2.5), ("snare", 1), ("snare", 3),
             ("ghost", 1.75), ("ghost", 3.25)] + [("hat", i / 4) for i in range(16)],
}

# Sixteenths of toms and snare over beats 3 and 4 of a bar.
FILL = [("snare", 2), ("snare", 2.25), ("tom1", 2.5), ("tom1", 2.75), ("tom2", 3), ("tom2", 3.25),
        ("snare", 3.5), ("snare", 3.75)]

BASS = [41.2, 41.2, 55.0, 49.0]  # E1, E1, A1, G1: one root a bar


def song(name, kit, tempi, style, seconds=60.0, fill_every=8, bass=None, break_bar=None, seed=1):
    """tempi: [(bar, bpm)], the tempo from that bar on. bass: None, "beats" or "offbeats"."""
    s = Song(seconds, kit, seed)
    s.length = seconds
    t, bar, start = 0.25, 0, 0.25
    while t < seconds - 0.5:
        bpm = [b for first, b in tempi if bar >= first][-1]
        beat = 60.0 / bpm
        resting = break_bar is not None and break_bar <= bar < break_bar + 2
        pattern = [p for p in GROOVES[style] if not (fill_every and bar % fill_every == fill_every - 1 and p[1] >= 2)]
        if fill_every and bar % fill_every == fill_every - 1:
            pattern = pattern + [("kick", 2)] + FILL
        if fill_every and bar % fill_every == 0 and bar > 0:
            pattern = pattern + [("crash", 0)]
        kicks = set()
        if not resting:
            for voice, pos in pattern:
                if style == "swing" and (pos * 2) % 2 == 1:
                    pos = int(pos) + 2 / 3
                jitter = 0 if voice.startswith("kick") else 0.002
                s.hit(voice, t + pos * beat, jitter=jitter)
                if voice.startswith("kick") and pos == int(pos):
                    kicks.add(int(pos))
        root = BASS[bar % len(BASS)]
        if bass == "beats" or (resting and bass):
            for b in range(4):
                s.note(root, t + b * beat, beat * 0.9, 0.35)
        elif bass == "offbeats":
            for b in range(4):
                s.note(root * 2, t + (b + 0.5) * beat, beat * 0.45, 0.3)
        if resting:
            s.pad(t, 4 * beat, 0.15)
        for b in range(4):
            if t + b * beat < seconds - 0.3:
                s.grid.append((t + b * beat, b in kicks))
        t += 4 * beat
        bar += 1
    del start
    return s


def pink_noise(n, rng):
    """Pink noise by shaping white noise's spectrum by 1/sqrt(f)."""
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1 / RATE)
    f[0] = f[1]
    x = np.fft.irfft(spectrum / np.sqrt(f), n)
    return x / np.sqrt(np.mean(x ** 2))


def noise_track(outdir, name, x, seconds):
    write_wav(os.path.join(outdir, name + ".wav"), x[: int(seconds * RATE)])
    open(os.path.join(outdir, name + ".beats"), "w").close()


def speech(outdir, name, seconds):
    """espeak-ng reading a text, over and over, to `seconds`."""
    text = ("The lamps are on the parallel port. Press enter to switch the power on, then choose "
            "the channels with the digit keys and start the running light. Good evening everybody, "
            "and welcome to the show. Tonight we have a very special guest on the stage. ")
    wav = os.path.join(outdir, name + ".speech.wav")
    subprocess.run(["espeak-ng", "-s", "160", "-w", wav, text * 3], check=True)
    raw = subprocess.run(["sox", wav, "-t", "f32", "-r", str(RATE), "-c", "1", "-"],
                         check=True, capture_output=True).stdout
    os.remove(wav)
    x = np.frombuffer(raw, dtype=np.float32).astype(np.float64)
    x = np.tile(x, int(seconds * RATE / len(x)) + 1)
    noise_track(outdir, name, 0.7 * x / np.max(np.abs(x)), seconds)


def room(outdir, name, seconds, rng):
    """A room: a fan's rumble, mains hum, and now and then a cup, a door or a chair."""
    n = int(seconds * RATE)
    rumble = np.cumsum(rng.standard_normal(n))
    rumble -= np.convolve(rumble, np.ones(4800) / 4800, mode="same")
    x = 0.02 * rumble / np.sqrt(np.mean(rumble ** 2)) + 0.01 * pink_noise(n, rng)
    t = np.arange(n) / RATE
    x += 0.004 * np.sin(2 * np.pi * 50 * t) + 0.002 * np.sin(2 * np.pi * 100 * t)
    s = Song(seconds, "pearl", 7)
    s.out[:n] += x
    at = 0.0
    while True:
        at += rng.exponential(2.5)
        if at > seconds - 1:
            break
        s.hit(str(rng.choice(["stick", "ghost", "tom2", "hat2"])), at, gain=0.3)
    noise_track(outdir, name, s.out[:n] / max(np.max(np.abs(s.out[:n])), 1e-9) * 0.5, seconds)


def kick_under_noise(outdir, name, seconds, rng):
    """A recorded kick every 0.5 s under pink noise 26 dB below it (RMS over the kick's 100 ms)."""
    s = Song(seconds, "pearl", 3)
    s.length = seconds
    kick = load(os.path.join(KITS, s.folder, s.voices["kick"]))
    kick_rms = np.sqrt(np.mean(kick[: int(0.1 * RATE)] ** 2))
    t = 0.25
    while t < seconds - 0.5:
        s.mix(kick, t)
        s.grid.append((t, True))
        t += 0.5
    n = len(s.out)
    s.out += kick_rms / 20 * pink_noise(n, rng)
    s.write(outdir, name)


TRACKS = {
    "rock-120": lambda: song("rock-120", "pearl", [(0, 120)], "rock", fill_every=8, bass="beats"),
    "dance-125": lambda: song("dance-125", "bja", [(0, 125)], "dance", fill_every=8, bass="offbeats"),
    "swing-100": lambda: song("swing-100", "colombo", [(0, 100)], "swing", fill_every=4),
    "funk-90": lambda: song("funk-90", "millo", [(0, 90)], "funk", fill_every=4, bass="beats"),
    "break-110": lambda: song("break-110", "millo1", [(0, 110)], "rock", fill_every=8, bass="beats", break_bar=10),
    "tempo-120-128": lambda: song("tempo-120-128", "bja", [(0, 120), (15, 128)], "dance", fill_every=8),
    "rock-140": lambda: song("rock-140", "colombo", [(0, 140)], "rock", fill_every=4, bass="offbeats"),
    # Short fixtures for the unit tests.
    "short-dance": lambda: song("short-dance", "bja", [(0, 125)], "dance", seconds=12.0, fill_every=0),
    "short-rock": lambda: song("short-rock", "pearl", [(0, 120)], "rock", seconds=12.0, fill_every=0),
    "short-tempo-120-128": lambda: song("short-tempo-120-128", "bja", [(0, 120), (4, 128)], "dance", seconds=16.0,
                                        fill_every=8),
    # The tempo changes with a fill of toms, whose onsets come late low down.
    "short-tempo-fill": lambda: song("short-tempo-fill", "bja", [(0, 120), (7, 128)], "dance", seconds=20.0,
                                     fill_every=8),
    "short-rock-140": lambda: song("short-rock-140", "colombo", [(0, 140)], "rock", seconds=16.0, fill_every=4,
                                   bass="offbeats"),
}
NOISE = {
    "pink-noise": lambda d, n: noise_track(d, n, 0.25 * pink_noise(60 * RATE, np.random.default_rng(11)), 60),
    "speech": lambda d, n: speech(d, n, 60),
    "room": lambda d, n: room(d, n, 60, np.random.default_rng(12)),
    "kick-noise": lambda d, n: kick_under_noise(d, n, 60, np.random.default_rng(13)),
    "short-noise": lambda d, n: noise_track(d, n, 0.25 * pink_noise(12 * RATE, np.random.default_rng(14)), 12),
    "short-kick-noise": lambda d, n: kick_under_noise(d, n, 12, np.random.default_rng(13)),
}


def main():
    outdir, names = sys.argv[1], sys.argv[2:] or list(TRACKS) + list(NOISE)
    os.makedirs(outdir, exist_ok=True)
    for name in names:
        if name in TRACKS:
            TRACKS[name]().write(outdir, name)
        elif name in NOISE:
            NOISE[name](outdir, name)
        else:
            sys.exit(f"drum_tracks.py: no track {name}")


if __name__ == "__main__":
    main()

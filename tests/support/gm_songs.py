#!/usr/bin/python3
"""Composed test songs for sound to light: General MIDI arrangements (a kit, a bass line, piano or
guitar comping, pads, brass) written with mido and rendered by fluidsynth with Debian's GM
soundfont, so the kick is buried under a bass, syncopated, or gone for a while, as in real songs;
in four, in three and in twelve-eight.

    gm_songs.py OUTDIR [NAME...]

Writes NAME.mid, NAME.wav (48 kHz, 16 bit, mono) and NAME.beats for each song: one line per
quarter-note beat of the tempo map, "<seconds> <1 if a kick starts on it, else 0>". A beat with
a kick is placed where the rendered kick's envelope first comes within 20 dB of its peak, the
moment a listener hears it start. NAME.map has the same beats where the tempo map puts them,
one time a line. NAME-20 and NAME-40 are the same song 20 and 40 dB down.
Same input, same files.
"""
import os
import subprocess
import sys
import tempfile

import mido
import numpy as np

# The drum tracks' rate and WAV writer, beside this file.
from drum_tracks import RATE, write_wav

PPQ = 480
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
DRUMS = 9
KICK, KICK2, STICK, SNARE, CLAP, SNARE2 = 36, 35, 37, 38, 39, 40
HAT, PEDAL, OPEN, CRASH, RIDE, BELL = 42, 44, 46, 49, 51, 53
TOM_LOW, TOM_MID, TOM_HIGH, CLAVES, SHAKER, SURDO = 45, 47, 50, 75, 70, 41
TAMB = 54
KICKS = (KICK, KICK2)


class Song:
    """Notes on a grid of beats; tempi [(bar, bpm)] change the tempo at a bar's start."""

    def __init__(self, bars, tempi, meter=4):
        self.bars, self.tempi, self.meter = bars, tempi, meter
        self.notes = []  # (channel, beat, length in beats, pitch, velocity)
        self.programs = {}
        self.lead_in = 1  # beats of silence before the first bar

    def program(self, channel, number):
        self.programs[channel] = number

    def note(self, channel, beat, length, pitch, velocity):
        self.notes.append((channel, beat + self.lead_in, length, pitch, max(1, min(127, int(velocity)))))

    def pattern(self, channel, pitch, steps, bars, velocity=100, length=0.1):
        """steps: one bar, each char a step of the bar: x full, o softer, g a ghost, . rest."""
        share = {"x": 1.0, "o": 0.7, "g": 0.35}
        per = self.meter / len(steps)
        for bar in bars:
            for i, c in enumerate(steps):
                if c in share:
                    self.note(channel, bar * self.meter + i * per, length, pitch, velocity * share[c])

    def line(self, channel, bars, notes, velocity=90):
        """notes: (beat in bar, length, pitch) played in each of bars; a pitch list per bar
        (a function of the bar) allows chord changes."""
        for bar in bars:
            for beat, length, pitch in (notes(bar) if callable(notes) else notes):
                for p in (pitch if isinstance(pitch, (list, tuple)) else [pitch]):
                    self.note(channel, bar * self.meter + beat, length, p, velocity)

    def tempo_at(self, bar):
        bpm = self.tempi[0][1]
        for b, t in self.tempi:
            if b <= bar:
                bpm = t
        return bpm

    def beat_seconds(self):
        """The instant of every beat from the first bar to the end, from the tempo map."""
        t = 0.0
        out = []
        total = self.lead_in + self.bars * self.meter
        for beat in range(total + 1):
            bar = (beat - self.lead_in) // self.meter
            if beat >= self.lead_in:
                out.append((beat, t))
            t += 60.0 / self.tempo_at(max(0, bar))
        return out

    def midi(self, path):
        f = mido.MidiFile(ticks_per_beat=PPQ)
        tempo_track = mido.MidiTrack()
        f.tracks.append(tempo_track)
        events = []
        # The lead-in beat keeps the first tempo.
        for bar, bpm in self.tempi:
            tick = 0 if bar == 0 else (self.lead_in + bar * self.meter) * PPQ
            events.append((tick, 0, mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(bpm))))
        last = 0
        for tick, _, msg in sorted(events, key=lambda e: e[0]):
            msg.time = tick - last
            last = tick
            tempo_track.append(msg)
        track = mido.MidiTrack()
        f.tracks.append(track)
        events = []
        for ch, prog in self.programs.items():
            events.append((0, 0, mido.Message("program_change", channel=ch, program=prog)))
        for ch, beat, length, pitch, vel in self.notes:
            on = int(round(beat * PPQ))
            events.append((on, 2, mido.Message("note_on", channel=ch, note=pitch, velocity=vel)))
            events.append((on + max(1, int(length * PPQ)), 1, mido.Message("note_off", channel=ch, note=pitch, velocity=0)))
        end = (self.lead_in + self.bars * self.meter + 2) * PPQ
        last = 0
        for tick, _, msg in sorted(events, key=lambda e: (e[0], e[1])):
            msg.time = tick - last
            last = tick
            track.append(msg)
        track.append(mido.MetaMessage("end_of_track", time=max(0, end - last)))
        f.save(path)


def render(mid, wav):
    """fluidsynth to a mono float array."""
    with tempfile.TemporaryDirectory() as scratch:
        raw = os.path.join(scratch, "out.wav")
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", str(RATE), "-F", raw, SOUNDFONT, mid],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pcm = subprocess.run(["sox", raw, "-t", "f32", "-c", "1", "-r", str(RATE), "-"],
                             check=True, capture_output=True).stdout
    return np.frombuffer(pcm, dtype=np.float32).astype(np.float64)


_kick_offsets = {}


def kick_offset(kit, pitch):
    """Seconds from a kick's note-on to where its rendered envelope first comes within 20 dB of
    its peak (the kit alone, so nothing else hides it)."""
    if (kit, pitch) not in _kick_offsets:
        s = Song(1, [(0, 120)])
        s.lead_in = 0
        s.program(DRUMS, kit)
        s.note(DRUMS, 1, 0.5, pitch, 110)
        with tempfile.TemporaryDirectory() as scratch:
            mid = os.path.join(scratch, "kick.mid")
            s.midi(mid)
            x = np.abs(render(mid, None))
        start = int(0.5 * RATE)
        window = x[start: start + int(0.2 * RATE)]
        # The envelope: the running peak over 1 ms.
        env = np.array([window[max(0, i - 48): i + 1].max() for i in range(len(window))])
        _kick_offsets[(kit, pitch)] = int(np.argmax(env >= env.max() * 0.1)) / RATE
    return _kick_offsets[(kit, pitch)]


def write(song, outdir, name, kit=0):
    mid = os.path.join(outdir, name + ".mid")
    song.midi(mid)
    x = render(mid, None)
    x = x / max(np.max(np.abs(x)), 1e-9) * 0.9
    for suffix, gain in (("", 1.0), ("-20", 0.1), ("-40", 0.01)):
        write_wav(os.path.join(outdir, name + suffix + ".wav"), x * gain)
    kicks = {}
    for ch, beat, _, pitch, vel in song.notes:
        if ch == DRUMS and pitch in KICKS and vel >= 40:
            kicks.setdefault(round(beat * 4) / 4, pitch)
    lines = []
    for beat, t in song.beat_seconds():
        pitch = kicks.get(float(beat))
        at = t + (kick_offset(kit, pitch) if pitch else 0)
        lines.append(f"{at:.6f} {1 if pitch else 0}\n")
    # The tempo map's own instants: a kick's onset lies a few ms after its beat, so intervals
    # between beats with and without a kick are no measure of a steady pulse.
    nominal = [f"{t:.6f}\n" for _, t in song.beat_seconds()]
    for suffix in ("", "-20", "-40"):
        with open(os.path.join(outdir, name + suffix + ".beats"), "w") as f:
            f.writelines(lines)
        with open(os.path.join(outdir, name + suffix + ".map"), "w") as f:
            f.writelines(nominal)


# --- chords and lines -------------------------------------------------------------------------
def chord(root, kind="maj"):
    third = 3 if kind == "min" else 4
    return [root, root + third, root + 7]


BASS_FINGER, BASS_PICK, BASS_SLAP, BASS_SYNTH, BASS_ACOUSTIC = 33, 34, 36, 38, 32
PIANO, EPIANO, ORGAN, GUITAR_CLEAN, GUITAR_MUTED, GUITAR_NYLON = 0, 4, 16, 27, 28, 24
GUITAR_DIST = 30
STRINGS, PAD, BRASS, SYNTH_LEAD, SAX = 48, 89, 61, 80, 65
KIT_STANDARD, KIT_ROOM, KIT_POWER, KIT_ELECTRONIC, KIT_808, KIT_JAZZ, KIT_BRUSH = 0, 8, 16, 24, 25, 32, 40


def band(song, bass_prog, comp_prog, pad_prog=None):
    song.program(0, bass_prog)
    song.program(1, comp_prog)
    if pad_prog is not None:
        song.program(2, pad_prog)


def roots(progression):
    return lambda bar: progression[bar % len(progression)]


def pop_332():
    """Pop at 110: the kick plays 3+3+2 eighths under the bass, snare on 2 and 4, eighth hats,
    guitar comping on the off-beats, a pad."""
    s = Song(20, [(0, 110)])
    band(s, BASS_FINGER, GUITAR_CLEAN, PAD)
    s.program(DRUMS, KIT_STANDARD)
    bars = range(20)
    s.pattern(DRUMS, KICK, "x.....x.....x...", bars, 110)
    s.pattern(DRUMS, SNARE, "....x.......x...", bars, 100)
    s.pattern(DRUMS, HAT, "x.o.x.o.x.o.x.o.", bars, 70)
    prog = [(40, "maj"), (47, "maj"), (49, "min"), (45, "maj")]
    s.line(0, bars, lambda b: [(0, 1.4, prog[b % 4][0]), (1.5, 1.4, prog[b % 4][0]), (3, 0.9, prog[b % 4][0] + 7)], 100)
    s.line(1, bars, lambda b: [(x + 0.5, 0.3, chord(prog[b % 4][0] + 24, prog[b % 4][1])) for x in range(4)], 70)
    s.line(2, bars, lambda b: [(0, 4, chord(prog[b % 4][0] + 36, prog[b % 4][1]))], 50)
    return s


def house():
    """House at 124: four on the floor, an off-beat bass louder than the kick low down, open
    hats on the off-beats, clap on 2 and 4, a pad and piano stabs."""
    s = Song(24, [(0, 124)])
    band(s, BASS_SYNTH, PIANO, PAD)
    s.program(DRUMS, KIT_ELECTRONIC)
    bars = range(24)
    s.pattern(DRUMS, KICK, "x...x...x...x...", bars, 105)
    s.pattern(DRUMS, CLAP, "....x.......x...", bars, 90)
    s.pattern(DRUMS, OPEN, "..x...x...x...x.", bars, 70)
    s.pattern(DRUMS, HAT, "oxoxoxoxoxoxoxox", bars, 45)
    s.line(0, bars, [(0.5, 0.4, 36), (1.5, 0.4, 36), (2.5, 0.4, 39), (3.5, 0.4, 41)], 120)
    s.line(1, bars, lambda b: [(0.75, 0.2, chord(60 + (b % 2) * 3, "min")), (2.5, 0.2, chord(60, "min"))], 80)
    s.line(2, bars, [(0, 4, chord(48, "min"))], 45)
    return s


def halftime():
    """A half-time groove at 140: kick on 1 and the and of 2, the snare on 3 only, eighth hats,
    a sustained bass and guitar."""
    s = Song(24, [(0, 140)])
    band(s, BASS_PICK, GUITAR_MUTED, STRINGS)
    s.program(DRUMS, KIT_POWER)
    bars = range(24)
    s.pattern(DRUMS, KICK, "x.....x.........", bars, 115)
    s.pattern(DRUMS, SNARE, "........x.......", bars, 110)
    s.pattern(DRUMS, HAT, "x.x.x.x.x.x.x.x.", bars, 75)
    s.line(0, bars, lambda b: [(0, 1.5, 38 + (b % 4 == 3) * 5), (1.5, 2.5, 38 + (b % 4 == 3) * 5)], 100)
    s.line(1, bars, lambda b: [(x * 0.5, 0.2, [50 + (b % 4 == 3) * 5, 57 + (b % 4 == 3) * 5]) for x in range(8)], 60)
    return s


def breakbeat():
    """A breakbeat at 100: the kick on 1, the and of 1 and the and of 3, snare on 2 and 4 with
    ghost notes, sixteenth hats, a funky bass, organ stabs."""
    s = Song(20, [(0, 100)])
    band(s, BASS_FINGER, ORGAN)
    s.program(DRUMS, KIT_ROOM)
    bars = range(20)
    s.pattern(DRUMS, KICK, "x.x.......x.....", bars, 110)
    s.pattern(DRUMS, SNARE, "....x..g.g..x..g", bars, 105)
    s.pattern(DRUMS, HAT, "xoxoxoxoxoxoxoxo", bars, 60)
    s.line(0, bars, [(0, 0.4, 41), (0.5, 0.2, 41), (1.75, 0.2, 44), (2.5, 0.4, 46), (3.5, 0.3, 39)], 100)
    s.line(1, bars, [(1, 0.3, chord(65, "min")), (2.75, 0.2, chord(63))], 70)
    return s


def samba():
    """A samba at 100 in four: surdo on 2 and 4, the kick on the off-sixteenths of the bass, a
    2-3 clave, sixteenth shakers, nylon guitar."""
    s = Song(20, [(0, 100)])
    band(s, BASS_ACOUSTIC, GUITAR_NYLON)
    s.program(DRUMS, KIT_STANDARD)
    bars = range(20)
    s.pattern(DRUMS, KICK, "x..xx..xx..xx..x", bars, 90)
    s.pattern(DRUMS, SURDO, "....x.......x...", bars, 110)
    s.pattern(DRUMS, CLAVES, "....x.x...x..x..", bars, 90)
    s.pattern(DRUMS, SHAKER, "xoooxoooxoooxooo", bars, 60)
    s.line(0, bars, lambda b: [(0, 0.9, 43 + (b % 2) * 2), (1, 0.9, 38 + (b % 2) * 2), (2, 0.9, 43 + (b % 2) * 2), (3, 0.9, 38 + (b % 2) * 2)], 95)
    s.line(1, bars, lambda b: [(x, 0.2, chord(55 + (b % 2) * 2)) for x in (0, 0.75, 1.5, 2.5, 3.25)], 65)
    return s


def shuffle():
    """A blues shuffle at 96: triplet feel, kick on 1 and 3, snare on 2 and 4, a walking
    shuffle bass, piano."""
    s = Song(20, [(0, 96)])
    band(s, BASS_FINGER, PIANO)
    s.program(DRUMS, KIT_STANDARD)
    bars = range(20)
    s.pattern(DRUMS, KICK, "x.....x.....", bars, 100)
    s.pattern(DRUMS, SNARE, "...x.....x..", bars, 100)
    s.pattern(DRUMS, HAT, "x.ox.ox.ox.o", bars, 70)
    prog = [40, 40, 45, 40, 47, 45, 40, 47]
    s.line(0, bars, lambda b: [(x / 3, 0.3, prog[b % 8] + [0, 4, 7, 9, 10, 9, 7, 4][int(x // 1.5)]) for x in (0, 2, 3, 5, 6, 8, 9, 11)], 95)
    s.line(1, bars, lambda b: [(x + 2 / 3, 0.25, chord(prog[b % 8] + 24)) for x in range(4)], 60)
    return s


def jazz_brush():
    """Jazz at 100 with brushes: a swung ride, brush taps on 2 and 4, a feathered kick, a
    walking bass, piano comping."""
    s = Song(20, [(0, 100)])
    band(s, BASS_ACOUSTIC, PIANO)
    s.program(DRUMS, KIT_BRUSH)
    bars = range(20)
    s.pattern(DRUMS, RIDE, "x..x.ox..x.o", bars, 80)
    s.pattern(DRUMS, SNARE, "...x.....x..", bars, 70)
    s.pattern(DRUMS, PEDAL, "...x.....x..", bars, 60)
    s.pattern(DRUMS, KICK, "x..x..x..x..", bars, 35)
    walk = [[41, 45, 48, 50], [43, 46, 50, 49], [48, 47, 45, 43], [41, 40, 38, 36]]
    s.line(0, bars, lambda b: [(x, 0.9, walk[b % 4][x]) for x in range(4)], 100)
    s.line(1, bars, lambda b: [(1 + 2 / 3, 0.5, [65, 69, 72]), (3, 0.4, [64, 67, 71])] if b % 2 else [(0.66, 0.3, [65, 69, 74])], 65)
    return s


def ragtime():
    """Ragtime at 92 on piano alone: oom-pah in the left hand (bass on 1 and 3, chord on 2 and
    4), a syncopated right hand on sixteenths. No drums."""
    s = Song(20, [(0, 92)])
    s.program(0, PIANO)
    s.program(1, PIANO)
    bars = range(20)
    prog = [36, 36, 43, 43, 41, 41, 36, 43]
    s.line(0, bars, lambda b: [(0, 0.4, prog[b % 8]), (1, 0.4, chord(prog[b % 8] + 12)), (2, 0.4, prog[b % 8] + 7),
                              (3, 0.4, chord(prog[b % 8] + 12))], 95)
    melody = [0, 4, 7, 12, 11, 7, 4, 2]
    s.line(1, bars, lambda b: [(x * 0.5 + (0.25 if x % 3 == 1 else 0), 0.3, prog[b % 8] + 36 + melody[(x + b) % 8]) for x in range(8)], 85)
    return s


def ballad():
    """A ballad at 70: piano arpeggios on eighths, the kick on 1 and the and of 2, a side stick
    on 2 and 4, held bass and strings."""
    s = Song(16, [(0, 70)])
    band(s, BASS_FINGER, PIANO, STRINGS)
    s.program(DRUMS, KIT_STANDARD)
    bars = range(16)
    s.pattern(DRUMS, KICK, "x.....x.x.......", bars, 90)
    s.pattern(DRUMS, STICK, "....x.......x...", bars, 85)
    s.pattern(DRUMS, HAT, "x.o.x.o.x.o.x.o.", bars, 45)
    prog = [(48, "maj"), (45, "min"), (41, "maj"), (43, "maj")]
    s.line(0, bars, lambda b: [(0, 2, prog[b % 4][0] - 12), (2, 2, prog[b % 4][0] - 12 + 7)], 85)
    s.line(1, bars, lambda b: [(x * 0.5, 0.5, chord(prog[b % 4][0] + 12, prog[b % 4][1])[x % 3] + 12 * (x // 3 % 2)) for x in range(8)], 70)
    s.line(2, bars, lambda b: [(0, 4, chord(prog[b % 4][0] + 24, prog[b % 4][1]))], 45)
    return s


def dnb():
    """Drum and bass at 170: kick on 1 and the and of 3, snare on 2 and 4, eighth hats, a
    held reese bass, a pad."""
    s = Song(32, [(0, 170)])
    band(s, BASS_SYNTH, PAD)
    s.program(DRUMS, KIT_ELECTRONIC)
    bars = range(32)
    s.pattern(DRUMS, KICK, "x.........x.....", bars, 115)
    s.pattern(DRUMS, SNARE, "....x.......x...", bars, 110)
    s.pattern(DRUMS, HAT, "x.o.x.o.x.o.x.o.", bars, 65)
    s.line(0, bars, lambda b: [(0, 2.5, 38 - 2 * (b % 4 == 2)), (2.5, 1.5, 41)], 100)
    s.line(1, range(0, 32, 2), [(0, 8, chord(62, "min"))], 50)
    return s


def tempo_change():
    """Rock going from 120 to 132 BPM at bar 12, with a fill before it; bass with the kick."""
    s = Song(24, [(0, 120), (12, 132)])
    band(s, BASS_PICK, GUITAR_CLEAN)
    s.program(DRUMS, KIT_STANDARD)
    bars = [b for b in range(24) if b != 11]
    s.pattern(DRUMS, KICK, "x.....x.x.......", bars, 110)
    s.pattern(DRUMS, SNARE, "....x.......x...", bars, 105)
    s.pattern(DRUMS, HAT, "x.x.x.x.x.x.x.x.", bars, 70)
    s.pattern(DRUMS, KICK, "x.......", [11], 110)
    s.pattern(DRUMS, SNARE, "....xxxx", [11], 100)
    s.pattern(DRUMS, TOM_HIGH, "........xx......", [11], 100)
    s.pattern(DRUMS, TOM_LOW, "............xxxx", [11], 100)
    s.pattern(DRUMS, CRASH, "x...............", [0, 12], 100)
    s.line(0, range(24), [(0, 0.4, 40), (1.5, 0.4, 40), (2, 0.4, 43), (3, 0.4, 45)], 100)
    s.line(1, range(24), [(x + 0.5, 0.3, [52, 56, 59]) for x in range(4)], 65)
    return s


def with_break():
    """Pop-rock at 116 with a break of 8 beats (bars 10 and 11) of bass and pad alone, then a
    soft passage (bars 16-19: drums, bass and piano at a quarter of their force)."""
    s = Song(24, [(0, 116)])
    band(s, BASS_FINGER, PIANO, PAD)
    s.program(DRUMS, KIT_STANDARD)
    drums = [b for b in range(24) if b not in (10, 11)]
    loud = [b for b in drums if b < 16 or b >= 20]
    soft = [b for b in drums if 16 <= b < 20]
    for bars, v in ((loud, 1.0), (soft, 0.3)):
        s.pattern(DRUMS, KICK, "x.......x.x.....", bars, 110 * v)
        s.pattern(DRUMS, SNARE, "....x.......x...", bars, 100 * v)
        s.pattern(DRUMS, HAT, "x.x.x.x.x.x.x.x.", bars, 70 * v)
        s.line(1, bars, [(x, 0.4, [60, 64, 67]) for x in range(4)], 70 * v)
    s.line(0, range(24), [(0, 1.9, 36), (2, 1.9, 43)], 95)
    s.line(2, range(24), [(0, 4, [48, 52, 55])], 50)
    return s


def funk16():
    """Funk at 98: the kick on sixteenths around the beat, ghost snares, slap bass, muted
    guitar on sixteenths, brass stabs."""
    s = Song(20, [(0, 98)])
    band(s, BASS_SLAP, GUITAR_MUTED, BRASS)
    s.program(DRUMS, KIT_STANDARD)
    bars = range(20)
    s.pattern(DRUMS, KICK, "x..x..x...x..x..", bars, 110)
    s.pattern(DRUMS, SNARE, "..g.x.g..g..x.g.", bars, 100)
    s.pattern(DRUMS, HAT, "xoxoxoxoxoxoxoxo", bars, 60)
    s.line(0, bars, [(0, 0.2, 40), (0.75, 0.2, 52), (1.5, 0.2, 40), (2.5, 0.2, 43), (3.25, 0.2, 45)], 110)
    s.line(1, bars, [(x * 0.25, 0.1, [64, 67, 71]) for x in range(16) if x % 4 != 0], 55)
    s.line(2, range(1, 20, 2), [(3.5, 0.3, [64, 68, 71])], 80)
    return s


def synthpop():
    """Synth-pop at 160: kick on every beat, snare on 2 and 4, a sixteenth arpeggio, an
    eighth bass."""
    s = Song(32, [(0, 160)])
    band(s, BASS_SYNTH, SYNTH_LEAD, PAD)
    s.program(DRUMS, KIT_ELECTRONIC)
    bars = range(32)
    s.pattern(DRUMS, KICK, "x...x...x...x...", bars, 105)
    s.pattern(DRUMS, SNARE, "....x.......x...", bars, 100)
    s.pattern(DRUMS, HAT, "..x...x...x...x.", bars, 60)
    s.line(0, bars, lambda b: [(x * 0.5, 0.4, 40 + 5 * (b % 4 == 2)) for x in range(8)], 95)
    s.line(1, bars, lambda b: [(x * 0.25, 0.2, [64, 67, 71, 76][x % 4] + 5 * (b % 4 == 2)) for x in range(16)], 55)
    return s


def electro808():
    """808 electro at 125: the kick on 1 and the and of 2 and on 4, claps on 2 and 4, sixteenth
    hats, a synth bass that follows the kick."""
    s = Song(24, [(0, 125)])
    band(s, BASS_SYNTH, SYNTH_LEAD)
    s.program(DRUMS, KIT_808)
    bars = range(24)
    s.pattern(DRUMS, KICK, "x.....x.....x...", bars, 110)
    s.pattern(DRUMS, CLAP, "....x.......x...", bars, 95)
    s.pattern(DRUMS, HAT, "xoxoxoxoxoxoxoxo", bars, 55)
    s.line(0, bars, [(0, 0.4, 36), (1.5, 0.4, 36), (3, 0.4, 39)], 105)
    s.line(1, range(0, 24, 2), [(0, 0.2, 72), (0.75, 0.2, 75), (1.5, 0.2, 79)], 60)
    return s


def reggae():
    """A one-drop at 76: the kick and a rim shot on 3 only, hats on eighths, the bass off the
    kick, a guitar skank on 2 and 4."""
    s = Song(16, [(0, 76)])
    band(s, BASS_FINGER, GUITAR_MUTED, ORGAN)
    s.program(DRUMS, KIT_STANDARD)
    bars = range(16)
    s.pattern(DRUMS, KICK, "........x.......", bars, 110)
    s.pattern(DRUMS, STICK, "........x.......", bars, 95)
    s.pattern(DRUMS, HAT, "x.o.x.o.x.o.x.o.", bars, 60)
    s.line(0, bars, [(0, 0.8, 43), (1.5, 0.4, 45), (2.5, 0.4, 47), (3, 0.8, 50)], 100)
    s.line(1, bars, [(1, 0.2, [67, 71, 74]), (3, 0.2, [67, 71, 74])], 75)
    s.line(2, bars, [(1.5, 0.2, [55, 59, 62]), (3.5, 0.2, [55, 59, 62])], 55)
    return s


def disco():
    """Disco at 118: four on the floor, an octave bass on eighths, open hats off the beat,
    strings held, a clap on 2 and 4."""
    s = Song(24, [(0, 118)])
    band(s, BASS_FINGER, GUITAR_MUTED, STRINGS)
    s.program(DRUMS, KIT_STANDARD)
    bars = range(24)
    s.pattern(DRUMS, KICK, "x...x...x...x...", bars, 100)
    s.pattern(DRUMS, CLAP, "....x.......x...", bars, 85)
    s.pattern(DRUMS, OPEN, "..x...x...x...x.", bars, 70)
    prog = [45, 45, 50, 52]
    s.line(0, bars, lambda b: [(x * 0.5, 0.3, prog[b % 4] + 12 * (x % 2)) for x in range(8)], 105)
    s.line(1, bars, lambda b: [(x * 0.25, 0.1, chord(prog[b % 4] + 24, "min")) for x in range(16) if x % 2], 50)
    s.line(2, bars, lambda b: [(0, 4, chord(prog[b % 4] + 36, "min"))], 45)
    return s


def bossa():
    """Bossa nova at 132: the kick on 1 and the and of 2 (dotted), a cross-stick clave,
    eighth hats, nylon guitar on the off-beats, a bass on 1 and 3."""
    s = Song(24, [(0, 132)])
    band(s, BASS_ACOUSTIC, GUITAR_NYLON, EPIANO)
    s.program(DRUMS, KIT_JAZZ)
    bars = range(24)
    s.pattern(DRUMS, KICK, "x..xx..xx..xx..x", bars, 70)
    s.pattern(DRUMS, STICK, "x..x..x...x..x..", bars, 80)
    s.pattern(DRUMS, HAT, "x.x.x.x.x.x.x.x.", bars, 55)
    prog = [(50, "min"), (43, "maj"), (48, "maj"), (45, "min")]
    s.line(0, bars, lambda b: [(0, 1.4, prog[b % 4][0]), (1.5, 0.4, prog[b % 4][0] + 7), (2, 1.4, prog[b % 4][0] + 7),
                              (3.5, 0.4, prog[b % 4][0])], 95)
    s.line(1, bars, lambda b: [(x, 0.2, chord(prog[b % 4][0] + 12, prog[b % 4][1])) for x in (0, 0.75, 1.5, 2.5, 3.25)], 65)
    return s


def boombap():
    """Hip-hop at 90, boom-bap: the kick on 1, the and of 2 and a swung sixteenth before 3,
    snare on 2 and 4, swung hats, a sampled-sounding e-piano and a deep bass."""
    s = Song(20, [(0, 90)])
    band(s, BASS_SYNTH, EPIANO)
    s.program(DRUMS, KIT_ROOM)
    bars = range(20)
    s.pattern(DRUMS, KICK, "x.........x..x..", bars, 115)
    s.pattern(DRUMS, SNARE, "....x.......x...", bars, 110)
    for bar in bars:
        for i in range(8):
            s.note(DRUMS, bar * 4 + i * 0.5 + (0.33 if i % 2 else 0), 0.1, HAT, 60 if i % 2 else 75)
    s.line(0, bars, lambda b: [(0, 1.2, 38 + 3 * (b % 2)), (2.5, 0.4, 38 + 3 * (b % 2)), (3.25, 0.5, 41)], 110)
    s.line(1, bars, lambda b: [(0, 1.5, chord(62 + 3 * (b % 2), "min")), (2.5, 1.0, chord(60, "min"))], 60)
    return s


def waltz():
    """A waltz at 150 in 3/4: bass on 1, chords on 2 and 3, a light kick on 1, brushes."""
    s = Song(32, [(0, 150)], meter=3)
    band(s, BASS_ACOUSTIC, PIANO, STRINGS)
    s.program(DRUMS, KIT_JAZZ)
    bars = range(32)
    s.pattern(DRUMS, KICK, "x..", bars, 85)
    s.pattern(DRUMS, SNARE, ".oo", bars, 50)
    s.pattern(DRUMS, RIDE, "xxx", bars, 55)
    prog = [43, 43, 50, 50, 43, 48, 50, 43]
    s.line(0, bars, lambda b: [(0, 0.9, prog[b % 8])], 100)
    s.line(1, bars, lambda b: [(1, 0.4, chord(prog[b % 8] + 12)), (2, 0.4, chord(prog[b % 8] + 12))], 65)
    s.line(2, bars, lambda b: [(0, 3, prog[b % 8] + 31)], 50)
    return s


def train():
    """Country train beat at 112: the snare on every sixteenth with accents on 2 and 4, the
    kick on 1 and 3, a boom-chicka bass, a strummed guitar."""
    s = Song(24, [(0, 112)])
    band(s, BASS_PICK, GUITAR_CLEAN)
    s.program(DRUMS, KIT_STANDARD)
    bars = range(24)
    s.pattern(DRUMS, KICK, "x.......x.......", bars, 100)
    s.pattern(DRUMS, SNARE, "ggggxgggggggxggg", bars, 100)
    prog = [43, 43, 48, 50]
    s.line(0, bars, lambda b: [(0, 0.8, prog[b % 4]), (2, 0.8, prog[b % 4] + 7)], 100)
    s.line(1, bars, lambda b: [(x, 0.3, chord(prog[b % 4] + 12)) for x in (1, 3)] + [(x + 0.5, 0.2, chord(prog[b % 4] + 12)) for x in range(4)], 60)
    return s


def afrobeat():
    """Afrobeat at 112: the kick syncopated around 1 and 3, an open hat on the off-beats, a
    shaker on sixteenths, an interlocking guitar ostinato, a bass riff, horn stabs."""
    s = Song(24, [(0, 112)])
    band(s, BASS_FINGER, GUITAR_MUTED, BRASS)
    s.program(DRUMS, KIT_STANDARD)
    bars = range(24)
    s.pattern(DRUMS, KICK, "x.....x.x.....x.", bars, 100)
    s.pattern(DRUMS, SNARE, "....x..g.g..x...", bars, 85)
    s.pattern(DRUMS, OPEN, "..x...x...x...x.", bars, 60)
    s.pattern(DRUMS, SHAKER, "xooxooxoxooxooxo", bars, 50)
    s.line(0, bars, [(0, 0.4, 40), (0.75, 0.2, 43), (1.5, 0.4, 45), (2.5, 0.2, 47), (3, 0.4, 45), (3.5, 0.2, 43)], 100)
    s.line(1, bars, [(x * 0.25, 0.1, [64, 67]) for x in (1, 3, 4, 6, 9, 11, 12, 14)], 60)
    s.line(2, range(0, 24, 2), [(3.5, 0.4, [64, 68, 71])], 75)
    return s


def motown():
    """Motown at 104: the snare (and a tambourine) on every beat, the kick on 1, the and of 2
    and 3, a melodic bass, piano on eighths."""
    s = Song(24, [(0, 104)])
    band(s, BASS_FINGER, PIANO, ORGAN)
    s.program(DRUMS, KIT_STANDARD)
    bars = range(24)
    s.pattern(DRUMS, KICK, "x.....x.x.......", bars, 95)
    s.pattern(DRUMS, SNARE, "x...x...x...x...", bars, 80)
    s.pattern(DRUMS, TAMB, "x...x...x...x...", bars, 80)
    s.pattern(DRUMS, HAT, "x.x.x.x.x.x.x.x.", bars, 55)
    prog = [48, 45, 41, 43]
    s.line(0, bars, lambda b: [(0, 0.4, prog[b % 4]), (1.5, 0.4, prog[b % 4] + 7), (2, 0.4, prog[b % 4] + 12),
                              (3, 0.4, prog[b % 4] + 7), (3.5, 0.4, prog[b % 4] + 4)], 100)
    s.line(1, bars, lambda b: [(x * 0.5, 0.2, chord(prog[b % 4] + 24)) for x in range(8)], 55)
    return s


def breakdown():
    """Rock at 132 with a breakdown: 8 bars of band, 4 bars of guitar alone (8th chords), then
    a crash and the band again."""
    s = Song(24, [(0, 132)])
    band(s, BASS_PICK, GUITAR_DIST)
    s.program(DRUMS, KIT_POWER)
    band_bars = [b for b in range(24) if not 8 <= b < 12]
    s.pattern(DRUMS, KICK, "x.....x.x.......", band_bars, 110)
    s.pattern(DRUMS, SNARE, "....x.......x...", band_bars, 110)
    s.pattern(DRUMS, HAT, "x.x.x.x.x.x.x.x.", band_bars, 70)
    s.note(DRUMS, 12 * 4, 1, CRASH, 110)
    prog = [40, 43, 45, 38]
    s.line(0, band_bars, lambda b: [(x * 0.5, 0.4, prog[b % 4]) for x in range(8)], 105)
    s.line(1, range(24), lambda b: [(x * 0.5, 0.3, [prog[b % 4] + 12, prog[b % 4] + 19]) for x in range(8)], 70)
    return s


def slowrock():
    """A slow rock song at 80 with a 12/8 feel: the kick on 1 and 3, snare on 2 and 4, the
    hats on triplets, an arpeggiated guitar and an organ."""
    s = Song(16, [(0, 80)])
    band(s, BASS_FINGER, GUITAR_CLEAN, ORGAN)
    s.program(DRUMS, KIT_STANDARD)
    bars = range(16)
    s.pattern(DRUMS, KICK, "x.....x..x..", bars, 105)
    s.pattern(DRUMS, SNARE, "...x.....x..", bars, 100)
    s.pattern(DRUMS, HAT, "xooxooxooxoo", bars, 60)
    prog = [45, 41, 48, 43]
    s.line(0, bars, lambda b: [(0, 1.8, prog[b % 4]), (2, 1.8, prog[b % 4])], 95)
    s.line(1, bars, lambda b: [(x / 3, 0.3, chord(prog[b % 4] + 24, "min")[x % 3]) for x in range(12)], 60)
    s.line(2, bars, lambda b: [(0, 4, chord(prog[b % 4] + 24, "min"))], 40)
    return s


SONGS = {
    "pop-332-110": (pop_332, KIT_STANDARD),
    "house-124": (house, KIT_ELECTRONIC),
    "halftime-140": (halftime, KIT_POWER),
    "breakbeat-100": (breakbeat, KIT_ROOM),
    "samba-100": (samba, KIT_STANDARD),
    "shuffle-96": (shuffle, KIT_STANDARD),
    "jazz-brush-100": (jazz_brush, KIT_BRUSH),
    "ragtime-92": (ragtime, KIT_STANDARD),
    "ballad-70": (ballad, KIT_STANDARD),
    "dnb-170": (dnb, KIT_ELECTRONIC),
    "tempo-120-132": (tempo_change, KIT_STANDARD),
    "break-soft-116": (with_break, KIT_STANDARD),
    "funk16-98": (funk16, KIT_STANDARD),
    "synthpop-160": (synthpop, KIT_ELECTRONIC),
    "electro808-125": (electro808, KIT_808),
    "reggae-76": (reggae, KIT_STANDARD),
    "disco-118": (disco, KIT_STANDARD),
    "bossa-132": (bossa, KIT_JAZZ),
    "boombap-90": (boombap, KIT_ROOM),
    "waltz-150": (waltz, KIT_JAZZ),
    "train-112": (train, KIT_STANDARD),
    "afrobeat-112": (afrobeat, KIT_STANDARD),
    "motown-104": (motown, KIT_STANDARD),
    "breakdown-132": (breakdown, KIT_POWER),
    "slowrock-80": (slowrock, KIT_STANDARD),
}


def main():
    outdir = sys.argv[1]
    names = sys.argv[2:] or list(SONGS)
    os.makedirs(outdir, exist_ok=True)
    for name in names:
        base = name[:-3] if name.endswith(("-20", "-40")) else name
        if base not in SONGS:
            sys.exit(f"gm_songs.py: no song {name!r}")
        if os.path.exists(os.path.join(outdir, name + ".wav")):
            continue
        make, kit = SONGS[base]
        write(make(), outdir, base, kit)


if __name__ == "__main__":
    main()

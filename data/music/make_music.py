#!/usr/bin/env python3
"""Writes the game's four background pieces, data/music1.mid .. music4.mid.

Each piece is our own arrangement of a public-domain Russian tune: a melody,
a second voice, chords, bass and percussion (channel 10), each on a General
MIDI instrument. The tunes are the note lists below; everything else (the
accompaniment, the instruments, the tempo plan) is made from them here.
Standard library only; the Standard MIDI Files are written by hand.

    python3 data/music/make_music.py            # writes data/music1..4.mid
    python3 data/music/make_music.py OUTDIR     # writes them into OUTDIR
"""
import os
import struct
import sys

PPQ = 480                 # ticks per quarter note
EIGHTH = PPQ // 2         # all durations below count eighth notes

NOTE_PC = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}

# General MIDI programs (0-based) and percussion keys used below.
ACCORDION, CLARINET, BANJO, PIZZICATO, TUBA = 21, 71, 105, 45, 58
VIOLIN, STRINGS, ACOUSTIC_BASS, FLUTE, OBOE = 40, 48, 32, 73, 68
HARP, CONTRABASS, CHOIR, TROMBONE, BASSOON = 46, 43, 52, 57, 70
NYLON_GUITAR, FRENCH_HORN, CELLO = 24, 60, 42
KICK, SNARE, CLOSED_HAT, CRASH, TAMBOURINE, LOW_FLOOR_TOM, RIDE = 36, 38, 42, 49, 54, 41, 51

LEAD, SECOND, CHORDS, BASS, DRUMS = 0, 1, 2, 3, 9


def note_number(name):
    """'F#4' -> 66 (C4 = 60)."""
    pc = NOTE_PC[name[0]]
    rest = name[1:]
    while rest and rest[0] in "#b":
        pc += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return 12 * (int(rest) + 1) + pc


def parse_melody(text, bar_eighths):
    """'A4:2 F#4:1 | ...' -> list of (note or None, eighths); bars are checked."""
    notes = []
    for number, bar in enumerate(text.split("|"), 1):
        total = 0.0
        for token in bar.split():
            name, length = token.split(":")
            notes.append((None if name == "r" else note_number(name), float(length)))
            total += float(length)
        if abs(total - bar_eighths) > 1e-9:
            raise ValueError(f"bar {number} holds {total} eighths, not {bar_eighths}: {bar.strip()}")
    return notes


def parse_chord(name):
    """'B7' -> (root pitch class, intervals)."""
    root = NOTE_PC[name[0]]
    rest = name[1:]
    if rest[:1] in ("#", "b"):
        root += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    intervals = {"": (0, 4, 7), "m": (0, 3, 7), "7": (0, 4, 7, 10), "m7": (0, 3, 7, 10)}[rest]
    return root % 12, intervals


def lowest_at_or_above(pc, floor):
    n = floor + (pc - floor) % 12
    return n


class Piece:
    def __init__(self, title, bar_eighths, scale, numerator, denominator):
        self.title = title
        self.bar = bar_eighths
        self.scale = scale            # pitch classes of the key, for the second voice
        self.meter = (numerator, denominator)
        self.now = 0                  # ticks
        self.seconds = 0.0
        self.tracks = {ch: [] for ch in (LEAD, SECOND, CHORDS, BASS, DRUMS)}
        self.conductor = []
        self.programs = {}

    # -- low-level events ------------------------------------------------
    def note(self, ch, key, start, length, velocity):
        velocity = max(1, min(127, int(velocity)))
        end = start + max(1, int(length * 0.95))
        self.tracks[ch].append((start, 1, bytes([0x90 | ch, key, velocity])))
        self.tracks[ch].append((end, 0, bytes([0x80 | ch, key, 0])))

    def program(self, ch, program):
        if self.programs.get(ch) != program:
            self.tracks[ch].append((self.now, -1, bytes([0xC0 | ch, program])))
            self.programs[ch] = program

    def tempo(self, bpm):
        micros = int(round(60_000_000 / bpm))
        self.conductor.append((self.now, 0, b"\xff\x51\x03" + micros.to_bytes(3, "big")))
        self.bpm = bpm

    # -- a section of the arrangement ---------------------------------------
    def section(self, melody, chords, bpm, lead, level=1.0, octave=0, second=None,
                chord_style="oompah", chord_program=PIZZICATO, bass_program=TUBA,
                bass_style="beats", drums="polka"):
        """Plays `melody` over `chords` (one token per bar, 'X|Y' for halves)."""
        self.tempo(bpm)
        notes = parse_melody(melody, self.bar)
        bars = chords.split()
        start = self.now
        length_eighths = sum(n[1] for n in notes)
        if len(bars) * self.bar != length_eighths:
            raise ValueError(f"{self.title}: {len(bars)} chord bars for {length_eighths / self.bar} melody bars")

        self.program(LEAD, lead)
        at = start
        for key, eighths in notes:
            if key is not None:
                self.note(LEAD, key + 12 * octave, at, eighths * EIGHTH, 100 * level)
            at += int(eighths * EIGHTH)
        if second:
            program, steps = second
            self.program(SECOND, program)
            at = start
            for key, eighths in notes:
                if key is not None:
                    self.note(SECOND, self.diatonic(key + 12 * octave, steps), at, eighths * EIGHTH, 70 * level)
                at += int(eighths * EIGHTH)

        self.program(CHORDS, chord_program)
        self.program(BASS, bass_program)
        for index, token in enumerate(bars):
            bar_start = start + index * self.bar * EIGHTH
            halves = token.split("|")
            span = self.bar // len(halves)
            for part, name in enumerate(halves):
                self.accompany(parse_chord(name), bar_start + part * span * EIGHTH, span,
                               chord_style, bass_style, level)
            self.drum_bar(drums, bar_start, level, first=index == 0)

        self.now = start + int(length_eighths * EIGHTH)
        self.seconds += length_eighths * 30.0 / bpm

    def diatonic(self, key, steps):
        """Moves `key` by `steps` degrees of the scale (negative: down)."""
        if key % 12 not in self.scale:
            return key - 3
        direction = 1 if steps > 0 else -1
        moved = 0
        while moved < abs(steps):
            key += direction
            if key % 12 in self.scale:
                moved += 1
        return key

    def accompany(self, chord, at, span, chord_style, bass_style, level):
        root, intervals = chord
        tones = sorted(lowest_at_or_above((root + i) % 12, 55) for i in intervals)
        bass_root = lowest_at_or_above(root, 36)
        bass_fifth = bass_root + 7
        beat = 2  # eighths per quarter
        if bass_style == "beats":
            for k, b in enumerate(range(0, span, beat)):
                self.note(BASS, bass_root if k % 2 == 0 else bass_fifth, at + b * EIGHTH, beat * EIGHTH, 92 * level)
        else:  # held
            self.note(BASS, bass_root, at, span * EIGHTH, 88 * level)
            self.note(BASS, bass_root - 12, at, span * EIGHTH, 60 * level)
        if chord_style == "oompah":
            for b in range(0, span, beat):
                for t in tones:
                    self.note(CHORDS, t, at + (b + 1) * EIGHTH, EIGHTH, 62 * level)
        elif chord_style == "pad":
            for t in tones:
                self.note(CHORDS, t, at, span * EIGHTH, 54 * level)
        elif chord_style == "arp":
            pattern = tones + [tones[0] + 12] + tones[1:][::-1]
            for e in range(span):
                self.note(CHORDS, pattern[e % len(pattern)], at + e * EIGHTH, EIGHTH * 2, 58 * level)

    def drum_bar(self, style, at, level, first):
        hits = []
        bar = self.bar
        if style == "polka":
            hits = [(0, KICK, 96), (2, SNARE, 80)] if bar == 4 else [(0, KICK, 96), (2, SNARE, 84), (4, KICK, 90), (6, SNARE, 84)]
            hits += [(e, CLOSED_HAT, 50 if e % 2 else 64) for e in range(bar)]
        elif style == "dance":
            hits = [(0, KICK, 100), (2, SNARE, 88), (4, KICK, 96), (5, KICK, 70), (6, SNARE, 92)]
            hits += [(e, CLOSED_HAT, 52 if e % 2 else 70) for e in range(bar)]
        elif style == "round":
            hits = [(0, KICK, 70), (0, TAMBOURINE, 60), (2, TAMBOURINE, 48)]
        elif style == "haul":
            hits = [(0, KICK, 100), (0, LOW_FLOOR_TOM, 92), (4, LOW_FLOOR_TOM, 84), (4, KICK, 80), (6, RIDE, 40)]
        if first and style != "round":
            hits.append((0, CRASH, 84))
        for e, key, velocity in hits:
            self.note(DRUMS, key, at + e * EIGHTH, EIGHTH, velocity * level)

    def ending(self, chord, bpm, lead, bars=2):
        """A held final chord with the tonic in the lead."""
        self.tempo(bpm)
        root, intervals = parse_chord(chord)
        span = bars * self.bar * EIGHTH
        for t in sorted(lowest_at_or_above((root + i) % 12, 55) for i in intervals):
            self.note(CHORDS, t, self.now, span, 60)
        self.program(LEAD, lead)
        self.note(LEAD, lowest_at_or_above(root, 64), self.now, span, 90)
        self.note(BASS, lowest_at_or_above(root, 36), self.now, span, 90)
        self.note(DRUMS, CRASH, self.now, EIGHTH, 90)
        self.note(DRUMS, KICK, self.now, EIGHTH, 100)
        self.now += span
        self.seconds += bars * self.bar * 30.0 / bpm

    # -- the file ---------------------------------------------------------
    def smf(self):
        end = self.now + PPQ * 2  # room for the last notes to fade
        self.seconds += 2 * 60.0 / self.bpm
        num, den = self.meter
        head = [(0, -3, b"\xff\x03" + vlq(len(self.title.encode())) + self.title.encode()),
                (0, -2, b"\xff\x58\x04" + bytes([num, den.bit_length() - 1, 24, 8]))]
        chunks = [track(head + self.conductor, end)]
        setup = {LEAD: (110, 64, 40), SECOND: (90, 40, 50), CHORDS: (80, 88, 50), BASS: (105, 64, 20), DRUMS: (95, 64, 30)}
        for ch, events in self.tracks.items():
            volume, pan, reverb = setup[ch]
            controls = [(0, -5, bytes([0xB0 | ch, 7, volume])), (0, -5, bytes([0xB0 | ch, 10, pan])),
                        (0, -5, bytes([0xB0 | ch, 91, reverb]))]
            chunks.append(track(controls + events, end))
        return b"MThd" + struct.pack(">IHHH", 6, 1, len(chunks), PPQ) + b"".join(chunks)


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def track(events, end):
    data = bytearray()
    last = 0
    for tick, _, payload in sorted(events, key=lambda e: (e[0], e[1])):
        data += vlq(tick - last) + payload
        last = tick
    data += vlq(end - last) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + bytes(data)


# ---------------------------------------------------------------------------
# 1. "Калинка" (I. P. Larionov, 1860), E minor, 2/4, speeding up.
KALINKA_REFRAIN = ("A4:2 F#4:1 G4:1 | A4:2 F#4:1 G4:1 | A4:2 G4:1 F#4:1 | E4:2 B4:1 B4:1 | "
                   "A4:1.5 G4:0.5 F#4:1 G4:1 | A4:2 F#4:1 G4:1 | A4:2 G4:1 F#4:1 | E4:4")
KALINKA_REFRAIN_CHORDS = "D D B7 Em B7 D B7 Em"
KALINKA_VERSE = ("B4:1 D5:1 C5:1 B4:0.5 A4:0.5 | G4:2 D4:2 | B4:1 D5:1 C5:1 B4:0.5 A4:0.5 | G4:2 D4:2 | "
                 "E4:2 E4:1 F#4:1 | A4:1 G4:1 F#4:1 E4:1 | D4:2 D4:2 | D4:2 D5:2 | D5:4")
KALINKA_VERSE_CHORDS = "G G G G C D G G D7"
KALINKA_LULI = ("B4:1 D5:1 A4:1 B4:1 | G4:2 D4:2 | B4:1 D5:1 A4:1 B4:1 | G4:2 D4:2 | "
                "E4:2 E4:1 F#4:1 | A4:1 G4:1 F#4:1 E4:1 | D5:2 C5:2 | B4:4 | B4:4")
KALINKA_LULI_CHORDS = "G G G G C D Am B7 B7"
KALINKA_INTRO = "r:4 | r:4 | r:4 | r:2 B4:2"
E_MINOR = [4, 6, 7, 9, 11, 0, 2]


def kalinka():
    p = Piece("Kalinka", 4, E_MINOR, 2, 4)
    p.section(KALINKA_INTRO, "Em Em B7 B7", 96, ACCORDION, level=0.8, drums="polka")
    p.section(KALINKA_REFRAIN, KALINKA_REFRAIN_CHORDS, 96, ACCORDION)
    p.section(KALINKA_REFRAIN, KALINKA_REFRAIN_CHORDS, 104, ACCORDION, second=(ACCORDION, -2))
    p.section(KALINKA_VERSE, KALINKA_VERSE_CHORDS, 76, CLARINET, level=0.8, chord_style="pad",
              chord_program=STRINGS, bass_style="held", bass_program=CONTRABASS, drums="round")
    p.section(KALINKA_LULI, KALINKA_LULI_CHORDS, 80, CLARINET, level=0.85, second=(FLUTE, 2), chord_style="pad",
              chord_program=STRINGS, bass_style="held", bass_program=CONTRABASS, drums="round")
    for bpm in (112, 124):
        p.section(KALINKA_REFRAIN, KALINKA_REFRAIN_CHORDS, bpm, ACCORDION, second=(BANJO, -2))
    p.section(KALINKA_VERSE, KALINKA_VERSE_CHORDS, 84, VIOLIN, level=0.85, second=(CLARINET, -2),
              chord_style="arp", chord_program=HARP, bass_style="held", bass_program=CONTRABASS, drums="round")
    p.section(KALINKA_LULI, KALINKA_LULI_CHORDS, 92, VIOLIN, level=0.9, second=(CLARINET, -2),
              chord_style="arp", chord_program=HARP, bass_style="held", bass_program=CONTRABASS, drums="round")
    for bpm in (132, 144, 156):
        p.section(KALINKA_REFRAIN, KALINKA_REFRAIN_CHORDS, bpm, ACCORDION, level=1.0, octave=1 if bpm == 156 else 0,
                  second=(BANJO, -2), drums="dance")
    p.ending("Em", 100, ACCORDION)
    return p


# 2. "Коробейники" (folk tune, words N. A. Nekrasov 1861), A minor, 4/4.
KOROBEINIKI = ("E5:2 B4:1 C5:1 D5:2 C5:1 B4:1 | A4:2 A4:1 C5:1 E5:2 D5:1 C5:1 | B4:3 C5:1 D5:2 E5:2 | "
               "C5:2 A4:2 A4:4 | r:1 D5:2 F5:1 A5:2 G5:1 F5:1 | E5:3 C5:1 E5:2 D5:1 C5:1 | "
               "B4:2 B4:1 C5:1 D5:2 E5:2 | C5:2 A4:2 A4:4")
KOROBEINIKI_CHORDS = "Am|E7 Am E7 Am Dm Am E7 Am"
A_MINOR = [9, 11, 0, 2, 4, 5, 7]


def korobeiniki():
    p = Piece("Korobeiniki", 8, A_MINOR, 4, 4)
    p.section("r:8 | r:4 r:2 E4:2", "Am E7", 112, BANJO, level=0.8, drums="polka",
              chord_program=NYLON_GUITAR, bass_program=ACOUSTIC_BASS)
    p.section(KOROBEINIKI, KOROBEINIKI_CHORDS, 112, BANJO, chord_program=NYLON_GUITAR, bass_program=ACOUSTIC_BASS)
    p.section(KOROBEINIKI, KOROBEINIKI_CHORDS, 112, ACCORDION, second=(BANJO, -2),
              chord_program=NYLON_GUITAR, bass_program=ACOUSTIC_BASS)
    p.section(KOROBEINIKI, KOROBEINIKI_CHORDS, 100, CLARINET, level=0.8, octave=-1, second=(FLUTE, 2),
              chord_style="pad", chord_program=STRINGS, bass_style="held", bass_program=CONTRABASS, drums="round")
    p.section(KOROBEINIKI, KOROBEINIKI_CHORDS, 120, VIOLIN, second=(ACCORDION, -2),
              chord_style="arp", chord_program=HARP, bass_program=ACOUSTIC_BASS)
    for bpm in (132, 148):
        p.section(KOROBEINIKI, KOROBEINIKI_CHORDS, bpm, ACCORDION, second=(VIOLIN, 2),
                  chord_program=NYLON_GUITAR, bass_program=TUBA, drums="dance")
    p.ending("Am", 100, ACCORDION)
    return p


# 3. "Во поле берёза стояла" (folk round dance, printed 1790), D minor, 2/4.
BEREZA = ("A4:1 A4:1 A4:1 A4:1 | G4:1 F4:1 E4:1 E4:1 | D4:4 | "
          "A4:1 A4:1 A4:1 A4:1 | G4:1 F4:1 E4:1 E4:1 | D4:4 | "
          "F4:1 F4:1 E4:1 D4:1 | E4:1 E4:1 D4:2 | F4:1 F4:1 E4:1 D4:1 | E4:1 E4:1 D4:2")
BEREZA_CHORDS = "Dm C Dm Dm C Dm Dm A|Dm Dm A|Dm"
D_MINOR = [2, 4, 5, 7, 9, 10, 0]


def bereza():
    p = Piece("Vo pole beryoza stoyala", 4, D_MINOR, 2, 4)
    harp = dict(chord_style="arp", chord_program=HARP, bass_style="held", bass_program=CONTRABASS, drums="round")
    p.section("r:4 | r:4 | r:4 | r:4", "Dm C Dm A", 84, FLUTE, level=0.8, **harp)
    p.section(BEREZA, BEREZA_CHORDS, 84, FLUTE, level=0.85, octave=1, **harp)
    p.section(BEREZA, BEREZA_CHORDS, 84, OBOE, level=0.9, octave=1, second=(FLUTE, -2), **harp)
    p.section(BEREZA, BEREZA_CHORDS, 84, VIOLIN, level=0.9, octave=1, second=(CELLO, -7),
              chord_style="pad", chord_program=STRINGS, bass_style="held", bass_program=CONTRABASS, drums="round")
    p.section(BEREZA, BEREZA_CHORDS, 96, ACCORDION, octave=1, second=(CLARINET, -2),
              chord_style="oompah", chord_program=PIZZICATO, bass_style="beats", bass_program=ACOUSTIC_BASS,
              drums="polka")
    p.section(BEREZA, BEREZA_CHORDS, 104, ACCORDION, octave=1, second=(BANJO, 2),
              chord_style="oompah", chord_program=NYLON_GUITAR, bass_style="beats", bass_program=ACOUSTIC_BASS,
              drums="polka")
    p.section(BEREZA, BEREZA_CHORDS, 84, CHOIR, level=0.9, second=(CHOIR, -2), **harp)
    p.section(BEREZA, BEREZA_CHORDS, 76, FLUTE, level=0.75, octave=1, **harp)
    p.ending("Dm", 72, FLUTE)
    return p


# 4. "Эй, ухнем!" (barge haulers' song, printed by M. A. Balakirev 1866), A minor, 4/4.
UKHNEM_HEAVE = "A4:2 C5:2 G4:4 | A4:2 C5:2 G4:4 | C5:1 C5:1 E5:1 D5:1 C5:2 A4:2 | C5:1 B4:1 A4:1 G4:1 A4:4"
UKHNEM_HEAVE_CHORDS = "Am|G Am|G C|Am G|Am"
UKHNEM_BIRCH = ("E5:1 E5:1 D5:1 E5:1 G5:2 E5:2 | D5:2 C5:2 D5:4 | E5:1 E5:1 D5:1 E5:1 G5:2 E5:2 | "
                "D5:2 B4:2 A4:4 | C5:2 D5:2 E5:4 | C5:2 D5:2 E5:4 | "
                "C5:1 C5:1 E5:1 D5:1 C5:2 A4:2 | C5:1 B4:1 A4:1 G4:1 A4:4")
UKHNEM_BIRCH_CHORDS = "C G C G|Am C C C|Am G|Am"


def ukhnem():
    p = Piece("Ey, ukhnem", 8, A_MINOR, 4, 4)
    low = dict(chord_style="pad", chord_program=STRINGS, bass_style="held", bass_program=CONTRABASS, drums="haul")
    p.section("r:8 | r:8", "Am Am", 66, BASSOON, level=0.5, **low)
    p.section(UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 66, BASSOON, level=0.55, octave=-1, **low)
    p.section(UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 66, CHOIR, level=0.7, octave=-1, second=(CELLO, -2), **low)
    p.section(UKHNEM_BIRCH, UKHNEM_BIRCH_CHORDS, 68, CHOIR, level=0.85, octave=-1, second=(FRENCH_HORN, -2), **low)
    p.section(UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 68, TROMBONE, level=1.0, octave=-1, second=(CHOIR, -2),
              chord_style="pad", chord_program=STRINGS, bass_style="held", bass_program=TUBA, drums="haul")
    p.section(UKHNEM_BIRCH, UKHNEM_BIRCH_CHORDS, 68, TROMBONE, level=1.0, octave=-1, second=(FRENCH_HORN, -2),
              chord_style="pad", chord_program=STRINGS, bass_style="held", bass_program=TUBA, drums="haul")
    p.section(UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 66, CHOIR, level=0.7, octave=-1, second=(CELLO, -2), **low)
    p.section(UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 64, BASSOON, level=0.45, octave=-1, **low)
    p.ending("Am", 60, BASSOON)
    return p


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    for number, make in enumerate((kalinka, korobeiniki, bereza, ukhnem), 1):
        piece = make()
        path = os.path.join(out, f"music{number}.mid")
        with open(path, "wb") as f:
            f.write(piece.smf())
        print(f"{os.path.normpath(path)}: {piece.title}, {piece.seconds:.0f} s")


if __name__ == "__main__":
    main()

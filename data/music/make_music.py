#!/usr/bin/env python3
"""Writes the game's four background pieces, data/music1.mid .. music4.mid.

Each piece is our own arrangement of a public-domain Russian tune: a melody,
a second voice, chords, bass and light percussion (channel 10), each on a
General MIDI instrument. The tunes are the note lists below; everything else
(the accompaniment, the instruments, the tempo plan) is made from them here.
Standard library only; the Standard MIDI Files are written by hand.

Besides the notes, each file states its time signature and key signature,
names its tracks, marks each section with a marker event and each chord with
a text event at the chord's first beat, so that the harmony can be read back
from the file (the tests do that).

    python3 data/music/make_music.py            # writes data/music1..4.mid
    python3 data/music/make_music.py OUTDIR     # writes them into OUTDIR
"""
import os
import struct
import sys

PPQ = 480                 # ticks per quarter note
EIGHTH = PPQ // 2         # all durations below count eighth notes

NOTE_PC = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
MINOR = (0, 2, 3, 5, 7, 8, 10)  # natural minor, from the tonic

# General MIDI programs (0-based) and percussion keys used below.
ACCORDION, CLARINET, BANJO, PIZZICATO, TUBA = 21, 71, 105, 45, 58
VIOLIN, STRINGS, ACOUSTIC_BASS, FLUTE, OBOE = 40, 48, 32, 73, 68
HARP, CONTRABASS, CHOIR, TROMBONE, BASSOON = 46, 43, 52, 57, 70
NYLON_GUITAR, FRENCH_HORN, CELLO = 24, 60, 42
BASS_DRUM, KICK, LOW_FLOOR_TOM, TAMBOURINE = 35, 36, 41, 54

LEAD, SECOND, CHORDS, BASS, DRUMS = 0, 1, 2, 3, 9
TRACK_NAMES = {LEAD: "Melody", SECOND: "Second voice", CHORDS: "Chords", BASS: "Bass", DRUMS: "Percussion"}

# Intervals (semitones) at which the second voice may hold a note against
# the melody: thirds, fifth, sixths, octave; not the fourth or the tritone.
CONSONANT = (3, 4, 8, 9, 7, 12)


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


def with_pickup(melody, pickup):
    """Shortens the melody's last note so that it ends on `pickup` ('G4:1'),
    the upbeat into the phrase that follows."""
    head, last = melody.rstrip().rsplit(" ", 1)
    name, length = last.split(":")
    left = float(length) - float(pickup.split(":")[1])
    if left <= 0:
        raise ValueError(f"no room for the pickup {pickup} in {last}")
    return f"{head} {name}:{left:g} {pickup}"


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
    return floor + (pc - floor) % 12


def meta(kind, data):
    return b"\xff" + bytes([kind]) + vlq(len(data)) + data


class Piece:
    def __init__(self, title, bar_eighths, tonic, sharps, numerator, denominator, gain=1.0):
        """A piece in the minor key on `tonic` ('E'), whose signature has
        `sharps` sharps (negative: flats). `gain` scales every velocity, to
        even out the loudness of the four pieces."""
        self.title = title
        self.gain = gain
        self.bar = bar_eighths
        self.scale = {(NOTE_PC[tonic] + i) % 12 for i in MINOR}
        self.sharps = sharps
        self.meter = (numerator, denominator)
        self.now = 0                  # ticks
        self.seconds = 0.0
        self.level = 1.0              # of the last section, for the ending
        self.tracks = {ch: [] for ch in (LEAD, SECOND, CHORDS, BASS, DRUMS)}
        self.conductor = []
        self.programs = {}

    # -- low-level events ------------------------------------------------
    def note(self, ch, key, start, length, velocity):
        velocity = max(1, min(127, int(velocity * self.gain)))
        end = start + max(1, int(length * 0.95))
        self.tracks[ch].append((start, 1, bytes([0x90 | ch, key, velocity])))
        self.tracks[ch].append((end, 0, bytes([0x80 | ch, key, 0])))

    def program(self, ch, program):
        if self.programs.get(ch) != program:
            self.tracks[ch].append((self.now, -1, bytes([0xC0 | ch, program])))
            self.programs[ch] = program

    def tempo(self, bpm, at):
        if getattr(self, "bpm", None) == bpm:
            return
        micros = int(round(60_000_000 / bpm))
        self.conductor.append((at, 0, b"\xff\x51\x03" + micros.to_bytes(3, "big")))
        self.bpm = bpm

    def marker(self, text, at):
        self.conductor.append((at, -1, meta(0x06, text.encode())))

    def chord_text(self, name, at):
        self.conductor.append((at, -1, meta(0x01, name.encode())))

    # -- harmony -------------------------------------------------------------
    def chord_scale(self, chord):
        """The key's scale with each chord tone foreign to it in place of the
        degree it alters: under the dominant, the harmonic minor."""
        root, intervals = chord
        scale = set(self.scale)
        for i in intervals:
            tone = (root + i) % 12
            if tone not in scale:
                scale.discard((tone - 1) % 12 if (tone - 1) % 12 in scale else (tone + 1) % 12)
                scale.add(tone)
        return scale

    def second_note(self, key, steps, chord, eighths):
        """The second voice against melody note `key` under `chord`: `steps`
        degrees of the chord's scale away (+-7: the octave). A note of a
        quarter or longer that would not be a chord tone takes the nearest
        chord tone on the same side a consonance away, where there is one."""
        direction = 1 if steps > 0 else -1
        if abs(steps) == 7:
            return key + 12 * direction
        root, intervals = chord
        tones = {(root + i) % 12 for i in intervals}
        scale = self.chord_scale(chord)
        moved = key
        if key % 12 in scale:
            for _ in range(abs(steps)):
                moved += direction
                while moved % 12 not in scale:
                    moved += direction
            if moved % 12 in tones or eighths < 2:
                return moved
        else:
            moved = key + 3 * direction
        def nearest_tone(distances):
            candidates = [key + direction * d for d in distances if (key + direction * d) % 12 in tones]
            return min(candidates, key=lambda n: abs(n - moved)) if candidates else None

        held = nearest_tone(CONSONANT)
        if held is None:  # no consonant chord tone: the scale's step, else any chord tone
            held = moved if moved % 12 in scale else nearest_tone(range(1, 13))
        return held

    # -- a section of the arrangement ---------------------------------------
    def section(self, name, melody, chords, bpm, lead, level=1.0, octave=0, second=None,
                chord_style="oompah", chord_program=PIZZICATO, bass_program=TUBA,
                bass_style="beats", drums="polka"):
        """Plays `melody` over `chords` (one token per bar, 'X|Y' for halves).
        `bpm` is a tempo, or (first, next) for a tempo rising bar by bar from
        `first` towards `next`, where the following section takes over."""
        notes = parse_melody(melody, self.bar)
        bars = chords.split()
        start = self.now
        length_eighths = sum(n[1] for n in notes)
        if len(bars) * self.bar != length_eighths:
            raise ValueError(f"{self.title}: {len(bars)} chord bars for {length_eighths / self.bar} melody bars")
        self.marker(name, start)
        self.level = level

        spans = []  # (start tick, end tick, chord)
        first, following = bpm if isinstance(bpm, tuple) else (bpm, bpm)
        for index, token in enumerate(bars):
            bar_start = start + index * self.bar * EIGHTH
            bar_bpm = round(first + (following - first) * index / len(bars))
            self.tempo(bar_bpm, bar_start)
            self.seconds += self.bar * 30.0 / bar_bpm
            halves = token.split("|")
            span = self.bar // len(halves)
            for part, chord in enumerate(halves):
                at = bar_start + part * span * EIGHTH
                self.chord_text(chord, at)
                spans.append((at, at + span * EIGHTH, parse_chord(chord)))

        def chord_at(tick):
            return next(c for s, e, c in spans if s <= tick < e)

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
                    voice = self.second_note(key + 12 * octave, steps, chord_at(at), eighths)
                    self.note(SECOND, voice, at, eighths * EIGHTH, 70 * level)
                at += int(eighths * EIGHTH)

        self.program(CHORDS, chord_program)
        self.program(BASS, bass_program)
        for at, end, chord in spans:
            self.accompany(chord, at, (end - at) // EIGHTH, chord_style, bass_style, level)
        for index in range(len(bars)):
            self.drum_bar(drums, start + index * self.bar * EIGHTH, level)
        self.now = start + int(length_eighths * EIGHTH)

    def accompany(self, chord, at, span, chord_style, bass_style, level):
        root, intervals = chord
        tones = sorted(lowest_at_or_above((root + i) % 12, 55) for i in intervals)
        bass_root = lowest_at_or_above(root, 36)
        bass_fifth = bass_root + 7
        beat = 2  # eighths per quarter
        if bass_style == "beats":  # root and fifth in turn, a quarter each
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

    def drum_bar(self, style, at, level):
        """One bar of percussion, every hit inside the bar whatever the metre:
        a drum on the downbeat, a tambourine at most on the off-beats."""
        bar = self.bar
        offbeats = range(1, bar, 2)  # the second eighth of each beat
        hits = {
            "dance": [(0, KICK, 90)] + [(e, TAMBOURINE, 32) for e in offbeats],
            "polka": [(0, KICK, 86)] + [(e, TAMBOURINE, 32) for e in offbeats if e > bar // 2],
            "round": [(0, BASS_DRUM, 66), (bar - 1, TAMBOURINE, 28)],
            "haul": [(0, BASS_DRUM, 96), (0, LOW_FLOOR_TOM, 80)],
            "none": [],
        }[style]
        for e, key, velocity in hits:
            self.note(DRUMS, key, at + e * EIGHTH, EIGHTH, velocity * level)

    def ending(self, chord, bpm, lead, bars=2):
        """A held final chord with the tonic in the lead, as loud as the
        section before it."""
        self.tempo(bpm, self.now)
        self.marker("Ending", self.now)
        self.chord_text(chord, self.now)
        root, intervals = parse_chord(chord)
        span = bars * self.bar * EIGHTH
        level = self.level
        for t in sorted(lowest_at_or_above((root + i) % 12, 55) for i in intervals):
            self.note(CHORDS, t, self.now, span, 60 * level)
        self.program(LEAD, lead)
        self.note(LEAD, lowest_at_or_above(root, 64), self.now, span, 90 * level)
        self.note(BASS, lowest_at_or_above(root, 36), self.now, span, 90 * level)
        self.note(DRUMS, BASS_DRUM, self.now, EIGHTH, 90 * level)
        self.now += span
        self.seconds += bars * self.bar * 30.0 / bpm
        self.marker("Fine", self.now)

    # -- the file ---------------------------------------------------------
    def smf(self):
        end = self.now + PPQ * 2  # room for the last notes to fade
        self.seconds += 2 * 60.0 / self.bpm
        num, den = self.meter
        head = [(0, -4, meta(0x03, self.title.encode())),
                (0, -3, meta(0x58, bytes([num, den.bit_length() - 1, 24, 8]))),
                (0, -2, meta(0x59, bytes([self.sharps & 0xFF, 1])))]
        chunks = [track(head + self.conductor, end)]
        setup = {LEAD: (110, 64, 40), SECOND: (90, 40, 50), CHORDS: (80, 88, 50), BASS: (105, 64, 20), DRUMS: (95, 64, 30)}
        for ch, events in self.tracks.items():
            volume, pan, reverb = setup[ch]
            controls = [(0, -6, meta(0x03, TRACK_NAMES[ch].encode())),
                        (0, -5, bytes([0xB0 | ch, 7, volume])), (0, -5, bytes([0xB0 | ch, 10, pan])),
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
# 1. "Калинка" (I. P. Larionov, 1860), E minor, 2/4: a slow verse between
# refrains that speed up bar by bar.
KALINKA_REFRAIN = ("A4:2 F#4:1 G4:1 | A4:2 F#4:1 G4:1 | A4:2 G4:1 F#4:1 | E4:2 B4:1 B4:1 | "
                   "A4:1.5 G4:0.5 F#4:1 G4:1 | A4:2 F#4:1 G4:1 | A4:2 G4:1 F#4:1 | E4:4")
KALINKA_REFRAIN_CHORDS = "D D B7 Em B7 D B7 Em"
KALINKA_PICKUP = "G4:1"  # the "ка-" before each refrain's first "ЛИН-ка"
KALINKA_VERSE = ("B4:1 D5:1 C5:1 B4:0.5 A4:0.5 | G4:2 D4:2 | B4:1 D5:1 C5:1 B4:0.5 A4:0.5 | G4:2 D4:2 | "
                 "E4:2 E4:1 F#4:1 | A4:1 G4:1 F#4:1 E4:1 | D4:2 D4:2 | D4:2 D5:2 | D5:4")
KALINKA_VERSE_CHORDS = "G G G G C D G G D7"
KALINKA_LULI = ("B4:1 D5:1 A4:1 B4:1 | G4:2 D4:2 | B4:1 D5:1 A4:1 B4:1 | G4:2 D4:2 | "
                "E4:2 E4:1 F#4:1 | A4:1 G4:1 F#4:1 E4:1 | D5:2 C5:2 | B4:4 | B4:4")
KALINKA_LULI_CHORDS = "G G G G C D Am B7 B7"
KALINKA_INTRO = "r:4 | r:4 | r:4 | r:4"


def kalinka():
    p = Piece("Kalinka", 4, "E", 1, 2, 4, gain=1.0)
    refrain = ("Refrain", KALINKA_REFRAIN, KALINKA_REFRAIN_CHORDS)
    verse = ("Verse", KALINKA_VERSE, KALINKA_VERSE_CHORDS)
    luli = ("Ai-lyuli", KALINKA_LULI, KALINKA_LULI_CHORDS)
    slow = dict(chord_style="pad", chord_program=STRINGS, bass_style="held", bass_program=CONTRABASS, drums="round")
    harp = dict(chord_style="arp", chord_program=HARP, bass_style="held", bass_program=CONTRABASS, drums="round")
    plan = [
        (("Intro", KALINKA_INTRO, "Em Em B7 B7"), 96, dict(lead=ACCORDION, level=0.8)),
        (refrain, (96, 104), dict(lead=ACCORDION)),
        (refrain, (104, 112), dict(lead=ACCORDION, second=(ACCORDION, -2))),
        (verse, 76, dict(lead=CLARINET, level=0.8, **slow)),
        (luli, 80, dict(lead=CLARINET, level=0.85, second=(FLUTE, 2), **slow)),
        (refrain, (112, 120), dict(lead=ACCORDION, second=(BANJO, -2))),
        (refrain, (120, 128), dict(lead=ACCORDION, second=(BANJO, -2))),
        (verse, 84, dict(lead=VIOLIN, level=0.85, second=(CLARINET, -2), **harp)),
        (luli, 92, dict(lead=VIOLIN, level=0.9, second=(CLARINET, -2), **harp)),
        (refrain, (128, 138), dict(lead=ACCORDION, second=(BANJO, -2), drums="dance")),
        (refrain, (138, 148), dict(lead=ACCORDION, second=(BANJO, -2), drums="dance")),
        (refrain, (148, 158), dict(lead=ACCORDION, second=(BANJO, -2), drums="dance")),
    ]
    for index, ((name, melody, chords), bpm, options) in enumerate(plan):
        if index + 1 < len(plan) and plan[index + 1][0] is refrain:
            melody = with_pickup(melody, KALINKA_PICKUP)
        p.section(name, melody, chords, bpm, **options)
    p.ending("Em", 100, ACCORDION)
    return p


# 2. "Коробейники" (folk tune, words N. A. Nekrasov 1861), A minor, 4/4.
# The bass keeps to root and fifth on the beats, the accompaniment to
# off-beat chords, arpeggios or held strings; the second voice doubles the
# tune an octave below or sings a third above it.
KOROBEINIKI = ("E5:2 B4:1 C5:1 D5:2 C5:1 B4:1 | A4:2 A4:1 C5:1 E5:2 D5:1 C5:1 | B4:3 C5:1 D5:2 E5:2 | "
               "C5:2 A4:2 A4:4 | r:1 D5:2 F5:1 A5:2 G5:1 F5:1 | E5:3 C5:1 E5:2 D5:1 C5:1 | "
               "B4:2 B4:1 C5:1 D5:2 E5:2 | C5:2 A4:2 A4:4")
KOROBEINIKI_CHORDS = "Am|E7 Am E7 Am Dm Am E7 Am"


def korobeiniki():
    p = Piece("Korobeiniki", 8, "A", 0, 4, 4, gain=1.03)
    plucked = dict(chord_program=NYLON_GUITAR, bass_program=ACOUSTIC_BASS)
    p.section("Intro", "r:8 | r:4 r:2 E4:2", "Am E7", 112, BANJO, level=0.8, **plucked)
    p.section("Tune", KOROBEINIKI, KOROBEINIKI_CHORDS, 112, BANJO, **plucked)
    p.section("Tune", KOROBEINIKI, KOROBEINIKI_CHORDS, 112, ACCORDION, second=(BANJO, -7), **plucked)
    p.section("Tune", KOROBEINIKI, KOROBEINIKI_CHORDS, 100, CLARINET, level=0.8, octave=-1, second=(FLUTE, 2),
              chord_style="pad", chord_program=STRINGS, bass_style="held", bass_program=CONTRABASS, drums="round")
    p.section("Tune", KOROBEINIKI, KOROBEINIKI_CHORDS, 120, VIOLIN, second=(ACCORDION, 2),
              chord_style="arp", chord_program=HARP, bass_program=ACOUSTIC_BASS)
    for bpm in (132, 148):
        p.section("Tune", KOROBEINIKI, KOROBEINIKI_CHORDS, bpm, ACCORDION, second=(VIOLIN, 2),
                  chord_program=NYLON_GUITAR, bass_program=TUBA, drums="dance")
    p.ending("Am", 100, ACCORDION)
    return p


# 3. "Во поле берёза стояла" (folk round dance, printed 1790), D minor, 2/4.
BEREZA = ("A4:1 A4:1 A4:1 A4:1 | G4:1 F4:1 E4:1 E4:1 | D4:4 | "
          "A4:1 A4:1 A4:1 A4:1 | G4:1 F4:1 E4:1 E4:1 | D4:4 | "
          "F4:1 F4:1 E4:1 D4:1 | E4:1 E4:1 D4:2 | F4:1 F4:1 E4:1 D4:1 | E4:1 E4:1 D4:2")
BEREZA_CHORDS = "Dm C Dm Dm C Dm Dm A|Dm Dm A|Dm"


def bereza():
    p = Piece("Vo pole beryoza stoyala", 4, "D", -1, 2, 4, gain=1.08)
    harp = dict(chord_style="arp", chord_program=HARP, bass_style="held", bass_program=CONTRABASS, drums="round")
    p.section("Intro", "r:4 | r:4 | r:4 | r:4", "Dm C Dm A", 84, FLUTE, level=0.8, **harp)
    p.section("Song", BEREZA, BEREZA_CHORDS, 84, FLUTE, level=0.85, octave=1, **harp)
    p.section("Song", BEREZA, BEREZA_CHORDS, 84, OBOE, level=0.9, octave=1, second=(FLUTE, -2), **harp)
    p.section("Song", BEREZA, BEREZA_CHORDS, 84, VIOLIN, level=0.9, octave=1, second=(CELLO, -7),
              chord_style="pad", chord_program=STRINGS, bass_style="held", bass_program=CONTRABASS, drums="round")
    p.section("Dance", BEREZA, BEREZA_CHORDS, 96, ACCORDION, octave=1, second=(CLARINET, -2),
              chord_style="oompah", chord_program=PIZZICATO, bass_style="beats", bass_program=ACOUSTIC_BASS,
              drums="polka")
    p.section("Dance", BEREZA, BEREZA_CHORDS, 104, ACCORDION, octave=1, second=(BANJO, 2),
              chord_style="oompah", chord_program=NYLON_GUITAR, bass_style="beats", bass_program=ACOUSTIC_BASS,
              drums="polka")
    p.section("Song", BEREZA, BEREZA_CHORDS, 84, CHOIR, level=0.9, second=(CHOIR, -2), **harp)
    p.section("Song", BEREZA, BEREZA_CHORDS, 76, FLUTE, level=0.75, octave=1, **harp)
    p.ending("Dm", 72, FLUTE)
    return p


# 4. "Эй, ухнем!" (barge haulers' song, printed by M. A. Balakirev 1866), A minor, 4/4:
# slow and heavy, a drum on each downbeat, growing towards the middle.
UKHNEM_HEAVE = "A4:2 C5:2 G4:4 | A4:2 C5:2 G4:4 | C5:1 C5:1 E5:1 D5:1 C5:2 A4:2 | C5:1 B4:1 A4:1 G4:1 A4:4"
UKHNEM_HEAVE_CHORDS = "Am|G Am|G C|Am G|Am"
UKHNEM_BIRCH = ("E5:1 E5:1 D5:1 E5:1 G5:2 E5:2 | D5:2 C5:2 D5:4 | E5:1 E5:1 D5:1 E5:1 G5:2 E5:2 | "
                "D5:2 B4:2 A4:4 | C5:2 D5:2 E5:4 | C5:2 D5:2 E5:4 | "
                "C5:1 C5:1 E5:1 D5:1 C5:2 A4:2 | C5:1 B4:1 A4:1 G4:1 A4:4")
UKHNEM_BIRCH_CHORDS = "C G C G|Am C C C|Am G|Am"


def ukhnem():
    p = Piece("Ey, ukhnem", 8, "A", 0, 4, 4, gain=1.09)
    low = dict(chord_style="pad", chord_program=STRINGS, bass_style="held", bass_program=CONTRABASS, drums="haul")
    brass = dict(low, bass_program=TUBA)
    p.section("Intro", "r:8", "Am", 66, BASSOON, level=0.8, **low)
    p.section("Heave", UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 66, BASSOON, level=0.78, octave=-1, **low)
    p.section("Heave", UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 66, CHOIR, level=0.85, octave=-1, second=(CELLO, -2), **low)
    p.section("Verse", UKHNEM_BIRCH, UKHNEM_BIRCH_CHORDS, 68, CHOIR, level=0.88, octave=-1,
              second=(FRENCH_HORN, -2), **low)
    p.section("Heave", UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 68, TROMBONE, level=0.76, octave=-1, second=(CHOIR, -2),
              **brass)
    p.section("Verse", UKHNEM_BIRCH, UKHNEM_BIRCH_CHORDS, 68, TROMBONE, level=0.76, octave=-1,
              second=(FRENCH_HORN, -2), **brass)
    p.section("Heave", UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 66, CHOIR, level=0.85, octave=-1, second=(CELLO, -2), **low)
    p.section("Heave", UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 64, BASSOON, level=0.78, octave=-1, **low)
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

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
NYLON_GUITAR, FRENCH_HORN, CELLO, TREMOLO_STRINGS = 24, 60, 42, 44
BASS_DRUM, LOW_FLOOR_TOM, TAMBOURINE = 35, 41, 54
HIGH_WOOD_BLOCK, LOW_WOOD_BLOCK = 76, 77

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
    """'A4:2 F#4:1 | ...' -> list of (note or None, eighths); bars are checked.
    A length ending in '~' ties the note to the next one, of the same pitch,
    across the bar line: 'B4:4~ | B4:4' is one note of eight eighths."""
    notes = []
    tied = False
    for number, bar in enumerate(text.split("|"), 1):
        total = 0.0
        for token in bar.split():
            name, length = token.split(":")
            key = None if name == "r" else note_number(name)
            eighths = float(length.rstrip("~"))
            if tied:
                if notes[-1][0] != key:
                    raise ValueError(f"bar {number}: a tie from {notes[-1][0]} to {name}")
                notes[-1] = (key, notes[-1][1] + eighths)
            else:
                notes.append((key, eighths))
            tied = length.endswith("~")
            total += eighths
        if abs(total - bar_eighths) > 1e-9:
            raise ValueError(f"bar {number} holds {total} eighths, not {bar_eighths}: {bar.strip()}")
    if tied:
        raise ValueError("the last note is tied to nothing")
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
    def __init__(self, title, bar_eighths, tonic, sharps, numerator, denominator, gain=1.0, bass_volume=105):
        """A piece in the minor key on `tonic` ('E'), whose signature has
        `sharps` sharps (negative: flats). `gain` scales every velocity, to
        even out the loudness of the four pieces; `bass_volume` is the bass
        channel's volume, which keeps the bass some 5 dB under the melody.
        `title` is the piece's name as the player shows it."""
        self.title = title
        self.gain = gain
        self.bass_volume = bass_volume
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
                bass_style="beats", drums="spoons"):
        """Plays `melody` over `chords` (one token per bar, 'X|Y' for halves).
        `bpm` is a tempo, or (first, next) for a tempo rising bar by bar from
        `first` towards `next`, where the following section takes over.
        `level` scales the velocities; (first, last) makes it move evenly
        from the one to the other over the section, a crescendo or a
        diminuendo. `drums` names a pattern for every bar, or is a list of
        patterns that repeats bar by bar."""
        notes = parse_melody(melody, self.bar)
        bars = chords.split()
        start = self.now
        length_eighths = sum(n[1] for n in notes)
        if len(bars) * self.bar != length_eighths:
            raise ValueError(f"{self.title}: {len(bars)} chord bars for {length_eighths / self.bar} melody bars")
        self.marker(name, start)
        span_ticks = int(length_eighths * EIGHTH)
        level_from, level_to = level if isinstance(level, tuple) else (level, level)

        def level_at(tick):
            return level_from + (level_to - level_from) * (tick - start) / span_ticks

        self.level = level_to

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

        # The melody's notes of an eighth or longer, which the chords stay under.
        held = []
        at = start
        for key, eighths in notes:
            if key is not None and eighths >= 1:
                held.append((at, at + int(eighths * EIGHTH), key + 12 * octave))
            at += int(eighths * EIGHTH)

        def ceiling(begin, end):
            keys = [k for s, e, k in held if s < end and begin < e]
            return min(keys) if keys else None

        self.program(LEAD, lead)
        at = start
        for key, eighths in notes:
            if key is not None:
                self.note(LEAD, key + 12 * octave, at, eighths * EIGHTH, 100 * level_at(at))
            at += int(eighths * EIGHTH)
        if second:
            program, steps = second
            self.program(SECOND, program)
            at = start
            for key, eighths in notes:
                if key is not None:
                    voice = self.second_note(key + 12 * octave, steps, chord_at(at), eighths)
                    self.note(SECOND, voice, at, eighths * EIGHTH, 70 * level_at(at))
                at += int(eighths * EIGHTH)

        self.program(CHORDS, chord_program)
        self.program(BASS, bass_program)
        for at, end, chord in spans:
            self.accompany(chord, at, (end - at) // EIGHTH, chord_style, bass_style, level_at(at), ceiling(at, end))
        patterns = drums if isinstance(drums, list) else [drums]
        for index in range(len(bars)):
            bar_start = start + index * self.bar * EIGHTH
            self.drum_bar(patterns[index % len(patterns)], bar_start, level_at(bar_start), index)
        self.now = start + span_ticks

    @staticmethod
    def voicing(chord, ceiling, floor=55, style="close"):
        """The chord's tones from `floor` up ('fifths': root, fifth and the
        root's octave), each put an octave lower while it would sound above
        `ceiling`, the melody's lowest note over the chord, so that the tune
        stays on top."""
        root, intervals = chord
        if style == "fifths":
            low = lowest_at_or_above(root, floor)
            tones = [low, low + 7, low + 12]
        else:
            tones = [lowest_at_or_above((root + i) % 12, floor) for i in intervals]
        placed = []
        for t in tones:
            while ceiling is not None and t > ceiling:
                t -= 12
            placed.append(t)
        return sorted(set(placed))

    def accompany(self, chord, at, span, chord_style, bass_style, level, ceiling=None):
        root, intervals = chord
        if chord_style == "fifths":  # open fifths low in the strings
            tones = self.voicing(chord, ceiling, floor=45, style="fifths")
        else:
            tones = self.voicing(chord, ceiling)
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
        elif chord_style in ("pad", "fifths"):
            for t in tones:
                self.note(CHORDS, t, at, span * EIGHTH, 54 * level)
        elif chord_style == "arp":  # up the chord and back, an eighth a note, each ringing for two
            top = tones[0] + 12
            voiced = sorted(tones + [top if ceiling is None or top <= ceiling else tones[-1] - 12])
            pattern = voiced + voiced[1:-1][::-1]
            for e in range(span):  # the last note of the chord stops where the next chord begins
                self.note(CHORDS, pattern[e % len(pattern)], at + e * EIGHTH, EIGHTH * min(2, span - e), 58 * level)

    def drum_bar(self, style, at, level, index):
        """One bar of percussion, every hit inside the bar whatever the metre,
        at most one drum stroke in it; the wood blocks stand in for the spoons
        of a folk ensemble. `index` counts the section's bars, for patterns
        that sound every second bar."""
        bar = self.bar
        beats = range(0, bar, 2)
        offbeats = range(1, bar, 2)  # the second eighth of each beat
        spoons = [(e, LOW_WOOD_BLOCK, 54) for e in beats] + [(e, HIGH_WOOD_BLOCK, 36) for e in offbeats]
        phrase = [(0, BASS_DRUM, 64)] if index % 2 == 0 else []
        hits = {
            # a soft bass drum on every second downbeat under the spoons
            "spoons": spoons + phrase,
            # the same, and a tambourine's shake at the end of every second bar
            "lively": spoons + phrase + ([(bar - 1, TAMBOURINE, 30)] if index % 2 == 1 else []),
            "round": [(0, BASS_DRUM, 66), (bar - 1, TAMBOURINE, 28)],
            # the haulers' pull: on the second beat, the heave's "ukh"
            "pull": [(2, BASS_DRUM, 96), (2, LOW_FLOOR_TOM, 80)],
            # the last "raz" of a heave, on the third beat
            "raz": [(4, BASS_DRUM, 84), (4, LOW_FLOOR_TOM, 70)],
            "soft": [(0, BASS_DRUM, 60)],
            "none": [],
        }[style]
        for e, key, velocity in hits:
            self.note(DRUMS, key, at + e * EIGHTH, EIGHTH, velocity * level)

    def ending(self, chord, bpm, lead, bars=2, drum=True):
        """A held final chord with the tonic in the lead, the one nearest the
        melody's last note, as loud as the section before it."""
        self.tempo(bpm, self.now)
        self.marker("Ending", self.now)
        self.chord_text(chord, self.now)
        root, intervals = parse_chord(chord)
        span = bars * self.bar * EIGHTH
        level = self.level
        last = max((e for e in self.tracks[LEAD] if e[1] == 1), key=lambda e: e[0])[2][1]
        tonic = lowest_at_or_above(root, last - 6)
        for t in self.voicing((root, intervals), tonic):
            self.note(CHORDS, t, self.now, span, 60 * level)
        self.program(LEAD, lead)
        self.note(LEAD, tonic, self.now, span, 90 * level)
        self.note(BASS, lowest_at_or_above(root, 36), self.now, span, 90 * level)
        if drum:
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
        setup = {LEAD: (110, 64, 40), SECOND: (90, 40, 50), CHORDS: (80, 88, 50), BASS: (self.bass_volume, 64, 20),
                 DRUMS: (95, 64, 30)}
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
KALINKA_AH = "B4:4~ | B4:4 | "  # the held "Ах!" that opens each verse
KALINKA_AH_CHORDS = "Em Em "
KALINKA_LULI = ("B4:1 D5:1 A4:1 B4:1 | G4:2 D4:2 | B4:1 D5:1 A4:1 B4:1 | G4:2 D4:2 | "
                "E4:2 E4:1 F#4:1 | A4:1 G4:1 F#4:1 E4:1 | D5:2 C5:2 | B4:4 | B4:4")
KALINKA_LULI_CHORDS = "G G G G C D D|Am B7 B7"  # D5 on D, C5 on Am
KALINKA_INTRO = "r:4 | r:4 | r:4 | r:4"


def kalinka():
    p = Piece("Калинка", 4, "E", 1, 2, 4, gain=1.09, bass_volume=79)
    refrain = ("Refrain", KALINKA_REFRAIN, KALINKA_REFRAIN_CHORDS)
    verse = ("Verse", KALINKA_AH + KALINKA_VERSE, KALINKA_AH_CHORDS + KALINKA_VERSE_CHORDS)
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
        (refrain, (128, 138), dict(lead=ACCORDION, second=(BANJO, -2), drums="lively")),
        (refrain, (138, 148), dict(lead=ACCORDION, second=(BANJO, -2), drums="lively")),
        (refrain, (148, 158), dict(lead=ACCORDION, second=(BANJO, -2), drums="lively")),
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
    # One tempo, as a folk ensemble holds it, and a single accelerando over
    # the last verse.
    p = Piece("Коробейники", 8, "A", 0, 4, 4, gain=1.12, bass_volume=80)
    plucked = dict(chord_program=NYLON_GUITAR, bass_program=ACOUSTIC_BASS)
    p.section("Intro", "r:8 | r:4 r:2 E4:2", "Am E7", 112, BANJO, level=0.8, **plucked)
    p.section("Tune", KOROBEINIKI, KOROBEINIKI_CHORDS, 112, BANJO, **plucked)
    p.section("Tune", KOROBEINIKI, KOROBEINIKI_CHORDS, 112, ACCORDION, second=(BANJO, -7), **plucked)
    p.section("Tune", KOROBEINIKI, KOROBEINIKI_CHORDS, 112, CLARINET, level=0.8, octave=-1, second=(FLUTE, 2),
              chord_style="pad", chord_program=STRINGS, bass_style="held", bass_program=CONTRABASS,
              drums=["round", "none"])
    p.section("Tune", KOROBEINIKI, KOROBEINIKI_CHORDS, 112, VIOLIN, second=(ACCORDION, 2),
              chord_style="arp", chord_program=HARP, bass_program=ACOUSTIC_BASS)
    p.section("Tune", KOROBEINIKI, KOROBEINIKI_CHORDS, 112, ACCORDION, second=(VIOLIN, 2),
              chord_program=NYLON_GUITAR, bass_program=TUBA, drums="lively")
    p.section("Tune", KOROBEINIKI, KOROBEINIKI_CHORDS, (112, 132), ACCORDION, second=(VIOLIN, 2),
              chord_program=NYLON_GUITAR, bass_program=TUBA, drums="lively")
    p.ending("Am", 100, ACCORDION)
    return p


# 3. "Во поле берёза стояла" (folk round dance, printed 1790), D minor, 2/4.
BEREZA = ("A4:1 A4:1 A4:1 A4:1 | G4:1 F4:1 E4:1 E4:1 | D4:4 | "
          "A4:1 A4:1 A4:1 A4:1 | G4:1 F4:1 E4:1 E4:1 | D4:4 | "
          "F4:1 F4:1 E4:1 D4:1 | E4:1 E4:1 D4:2 | F4:1 F4:1 E4:1 D4:1 | E4:1 E4:1 D4:2")
BEREZA_CHORDS = "Dm C Dm Dm C Dm Dm A|Dm Dm A|Dm"


def bereza():
    p = Piece("Во поле берёза стояла", 4, "D", -1, 2, 4, gain=1.08)
    harp = dict(chord_style="arp", chord_program=HARP, bass_style="held", bass_program=CONTRABASS, drums="round")
    p.section("Intro", "r:4 | r:4 | r:4 | r:4", "Dm C Dm A", 84, FLUTE, level=0.8, **harp)
    p.section("Song", BEREZA, BEREZA_CHORDS, 84, FLUTE, level=0.85, octave=1, **harp)
    p.section("Song", BEREZA, BEREZA_CHORDS, 84, OBOE, level=0.9, octave=1, second=(FLUTE, -2), **harp)
    p.section("Song", BEREZA, BEREZA_CHORDS, 84, VIOLIN, level=0.9, octave=1, second=(CELLO, -7),
              chord_style="pad", chord_program=STRINGS, bass_style="held", bass_program=CONTRABASS, drums="round")
    # The round dance quickens: a guitar plucks the chords, then strings
    # play them tremolo, with spoons keeping time.
    p.section("Dance", BEREZA, BEREZA_CHORDS, 96, ACCORDION, octave=1, second=(CLARINET, -2),
              chord_style="arp", chord_program=NYLON_GUITAR, bass_style="beats", bass_program=ACOUSTIC_BASS)
    p.section("Dance", BEREZA, BEREZA_CHORDS, 104, ACCORDION, octave=1, second=(BANJO, 2),
              chord_style="pad", chord_program=TREMOLO_STRINGS, bass_style="beats", bass_program=ACOUSTIC_BASS)
    p.section("Song", BEREZA, BEREZA_CHORDS, 84, CHOIR, level=0.9, second=(CHOIR, -2), **harp)
    p.section("Song", BEREZA, BEREZA_CHORDS, 76, FLUTE, level=0.75, octave=1, **harp)
    p.ending("Dm", 72, FLUTE)
    return p


# 4. "Эй, ухнем!" (barge haulers' song, printed by M. A. Balakirev 1866), A minor, 4/4:
# slow and heavy, a drum on the pull, growing towards the middle and fading away.
UKHNEM_HEAVE = "A4:2 C5:2 G4:4 | A4:2 C5:2 G4:4 | C5:1 C5:1 E5:1 D5:1 C5:2 A4:2 | C5:1 B4:1 A4:1 G4:1 A4:4"
UKHNEM_HEAVE_CHORDS = "Am|G Am|G C|Am G|Am"
UKHNEM_BIRCH = ("E5:1 E5:1 D5:1 E5:1 G5:2 E5:2 | D5:2 C5:2 D5:4 | E5:1 E5:1 D5:1 E5:1 G5:2 E5:2 | "
                "D5:2 B4:2 A4:4 | C5:2 D5:2 E5:4 | C5:2 D5:2 E5:4 | "
                "C5:1 C5:1 E5:1 D5:1 C5:2 A4:2 | C5:1 B4:1 A4:1 G4:1 A4:4")
UKHNEM_BIRCH_CHORDS = "C G C G|Am C C C|Am G|Am"


# The drum falls on the pull: "ukh" on the second beat of each "Ei, ukhnem",
# and the last "raz" on the third.
UKHNEM_HEAVE_DRUMS = ["pull", "pull", "none", "raz"]
UKHNEM_BIRCH_DRUMS = ["soft", "none", "soft", "none", "soft", "none", "none", "raz"]


def ukhnem():
    # The haulers come nearer and go away again: a long crescendo to the
    # trombones in the middle, then a diminuendo to the bassoon alone, softer
    # than it began. Open fifths low in the strings keep the tune on top.
    p = Piece("Эй, ухнем!", 8, "A", 0, 4, 4, gain=0.91, bass_volume=103)
    low = dict(chord_style="fifths", chord_program=STRINGS, bass_style="held", bass_program=CONTRABASS)
    brass = dict(low, bass_program=TUBA)
    heave = dict(drums=UKHNEM_HEAVE_DRUMS)
    birch = dict(drums=UKHNEM_BIRCH_DRUMS)
    p.section("Intro", "r:8", "Am", 66, BASSOON, level=0.8, drums="pull", **low)
    p.section("Heave", UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 66, BASSOON, level=(0.8, 0.84), octave=-1, **heave, **low)
    # At the same velocities the choir's heave sounds softer than the
    # bassoon's: it is played stronger, so that the crescendo goes on from
    # the first heave to the second.
    p.section("Heave", UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 66, CHOIR, level=(0.96, 1.0), octave=-1,
              second=(CELLO, -2), **heave, **low)
    p.section("Verse", UKHNEM_BIRCH, UKHNEM_BIRCH_CHORDS, 68, CHOIR, level=(0.92, 1.0), octave=-1,
              second=(FRENCH_HORN, -2), **birch, **low)
    p.section("Heave", UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 68, TROMBONE, level=(0.88, 1.02), octave=-1,
              second=(CHOIR, -2), **heave, **brass)
    p.section("Verse", UKHNEM_BIRCH, UKHNEM_BIRCH_CHORDS, 68, TROMBONE, level=(1.05, 0.95), octave=-1,
              second=(FRENCH_HORN, -2), **birch, **brass)
    p.section("Heave", UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 66, CHOIR, level=(0.88, 0.7), octave=-1,
              second=(CELLO, -2), **heave, **low)
    p.section("Heave", UKHNEM_HEAVE, UKHNEM_HEAVE_CHORDS, 64, BASSOON, level=(0.62, 0.45), octave=-1, **heave, **low)
    p.ending("Am", 60, BASSOON, drum=False)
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

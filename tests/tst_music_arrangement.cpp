// The arrangement of the four pieces, as their files state it: percussion
// that stays inside its bars, light, with cymbals left to the very end and
// no dance-floor kick at the fast tempos; the tune on top of the chords and
// clear of them; a second voice that agrees with the chords; a bass on the
// beats; tempos that do not climb in steps; the refrain of "Kalinka"
// entering on its upbeat and speeding up bar by bar; the drum of "Ei,
// ukhnem" on the haulers' pull.
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

#include <optional>

#include "tst_pieces.h"

using namespace musictest;

namespace {

struct Chord {
  QString name;
  Tick from, to;
  std::set<int> tones;  // pitch classes
};

// What a piece's file says of its arrangement, beside the notes.
struct Arrangement {
  QString error;  // empty when the file states everything below
  int division = 0;
  std::vector<std::pair<Tick, Tick>> meter;  // (tick of a time signature, ticks per bar)
  std::set<int> scale;                       // the key's pitch classes
  std::vector<Chord> chords;                 // one after another, up to the end of the music
  std::vector<std::pair<Tick, QString>> sections;
  Tick ending = 0, fine = 0;  // the final ending starts, the music ends
  std::map<QString, int> tracks;

  Tick BarStart(Tick t) const {
    const auto& [from, length] = *std::prev(std::upper_bound(meter.begin(), meter.end(), std::pair{t, ~Tick{0}}));
    return from + (t - from) / length * length;
  }
  Tick BarEnd(Tick t) const {
    const auto next = std::upper_bound(meter.begin(), meter.end(), std::pair{t, ~Tick{0}});
    const Tick end = BarStart(t) + std::prev(next)->second;
    return next == meter.end() ? end : std::min(end, next->first);
  }
  int BarNumber(Tick t) const {  // from 1, for messages
    int bars = 1;
    for (Tick at = 0; BarEnd(at) <= t; at = BarEnd(at)) ++bars;
    return bars;
  }
  // The scale a chord implies: the key's, with each chord tone foreign to
  // the key in place of the degree it alters (under the dominant of a minor
  // key: the harmonic minor, its raised seventh instead of the natural one).
  std::set<int> ScaleOf(const Chord& chord) const {
    std::set<int> implied = scale;
    for (int tone : chord.tones) {
      if (implied.count(tone)) continue;
      implied.erase(implied.count((tone + 11) % 12) ? (tone + 11) % 12 : (tone + 1) % 12);
      implied.insert(tone);
    }
    return implied;
  }
  std::vector<const Chord*> ChordsOver(Tick from, Tick to) const {
    std::vector<const Chord*> over;
    for (const Chord& c : chords)
      if (c.from < to && from < c.to) over.push_back(&c);
    return over;
  }
};

std::optional<std::set<int>> ChordTones(const QString& name) {
  static const QRegularExpression form("^([A-G])([#b]?)(m?)(7?)$");
  const auto m = form.match(name);
  if (!m.hasMatch()) return std::nullopt;
  int root = QString("C D EF G A B").indexOf(m.captured(1)) + (m.captured(2) == "#") - (m.captured(2) == "b");
  std::set<int> tones;
  for (int i : {0, m.captured(3).isEmpty() ? 4 : 3, 7}) tones.insert((root + i + 12) % 12);
  if (!m.captured(4).isEmpty()) tones.insert((root + 10 + 12) % 12);
  return tones;
}

Arrangement ReadArrangement(const Smf& smf) {
  Arrangement a;
  if (!smf.error.isEmpty()) return a.error = smf.error, a;
  a.division = smf.division;
  for (const SmfText& m : smf.metas) {
    if (m.type == 0x58 && m.data.size() == 4)  // time signature: numerator, log2 of the denominator
      a.meter.emplace_back(m.tick, Tick(smf.division) * 4 * static_cast<unsigned char>(m.data[0]) >> m.data[1]);
    if (m.type == 0x59 && m.data.size() == 2) {  // key signature: sharps (negative: flats), minor
      const int major = (static_cast<signed char>(m.data[0]) * 7 % 12 + 12) % 12;
      const bool minor = m.data[1] == 1;
      for (int step : minor ? std::vector{0, 2, 3, 5, 7, 8, 10} : std::vector{0, 2, 4, 5, 7, 9, 11})
        a.scale.insert((major + (minor ? 9 : 0) + step) % 12);
    }
    if (m.type == 0x06) a.sections.emplace_back(m.tick, QString::fromUtf8(m.data));
    if (m.type == 0x01) {
      const auto tones = ChordTones(QString::fromUtf8(m.data));
      if (!tones) return a.error = "not a chord: " + QString::fromUtf8(m.data), a;
      if (!a.chords.empty()) a.chords.back().to = m.tick;
      a.chords.push_back({QString::fromUtf8(m.data), m.tick, m.tick, *tones});
    }
  }
  for (std::size_t t = 0; t < smf.names.size(); ++t) a.tracks[smf.names[t]] = static_cast<int>(t);
  for (const auto& [tick, name] : a.sections) {
    if (name == "Ending") a.ending = tick;
    if (name == "Fine") a.fine = tick;
  }
  if (a.meter.empty() || a.meter.front().first != 0) return a.error = "no time signature at the start", a;
  if (a.scale.empty()) return a.error = "no key signature", a;
  if (a.chords.empty() || a.chords.front().from != 0) return a.error = "no chord from the start", a;
  if (!a.ending || a.fine <= a.ending || a.fine > smf.lastTick) return a.error = "no Ending and Fine markers", a;
  a.chords.back().to = a.fine;
  for (const char* voice : {"Melody", "Second voice", "Chords", "Bass", "Percussion"})
    if (!a.tracks.count(voice)) return a.error = QString("no track named ") + voice, a;
  return a;
}

// Reads piece `number` and its arrangement, or fails the test.
#define READ_PIECE(number, smf, arrangement)            \
  const Smf smf = ReadPiece(number);                    \
  const Arrangement arrangement = ReadArrangement(smf); \
  QVERIFY2(arrangement.error.isEmpty(), qPrintable(arrangement.error))

QString NoteName(int key) {
  static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return QString("%1%2").arg(names[key % 12]).arg(key / 12 - 1);
}

// Fails with the first few faults and their count.
void Report(const QStringList& faults) {
  if (!faults.isEmpty())
    QFAIL(qPrintable(QString("%1 faults: %2").arg(faults.size()).arg(faults.mid(0, 6).join("; "))));
}

}  // namespace

class TestMusicArrangement : public QObject {
  Q_OBJECT

 private slots:
  // A pattern written for longer bars than the metre's spills into the next
  // bar: its hits then double the next bar's or ring on past the music.
  void percussionStaysInsideItsBars_data() { AddPieceRows(); }
  void percussionStaysInsideItsBars() {
    QFETCH(int, number);
    READ_PIECE(number, smf, a);
    QStringList faults;
    std::set<std::pair<Tick, int>> hits;
    for (const SmfNote& n : smf.notes) {
      if (n.channel != 9) continue;
      const QString where = QString("key %1 in bar %2").arg(n.key).arg(a.BarNumber(n.on));
      if (n.on >= a.fine) faults << where + " after the music's end";
      if (n.off > a.BarEnd(n.on)) faults << where + " rings into the next bar";
      if (!hits.insert({n.on, n.key}).second) faults << where + " doubled";
    }
    Report(faults);
  }

  // At most one drum stroke a bar; besides it only hand percussion and wood
  // (tambourine, bongos, congas, maracas, claves, wood blocks, castanets);
  // no hi-hat, crash or ride but in the final ending.
  void percussionIsLightWithCymbalsOnlyAtTheEnd_data() { AddPieceRows(); }
  void percussionIsLightWithCymbalsOnlyAtTheEnd() {
    QFETCH(int, number);
    READ_PIECE(number, smf, a);
    const std::set<int> cymbals = {42, 44, 46, 49, 51, 52, 53, 55, 57, 59};
    const std::set<int> hand = {54, 60, 61, 62, 63, 64, 69, 70, 75, 76, 77, 85};
    QStringList faults;
    std::map<Tick, std::set<Tick>> strokes;  // bar -> the moments a drum sounds in it
    for (const SmfNote& n : smf.notes) {
      if (n.channel != 9) continue;
      const QString where = QString("key %1 in bar %2").arg(n.key).arg(a.BarNumber(n.on));
      if (cymbals.count(n.key) && n.on < a.ending) faults << where + ": a cymbal before the ending";
      if (!cymbals.count(n.key) && !hand.count(n.key) && strokes[a.BarStart(n.on)].insert(n.on).second &&
          strokes[a.BarStart(n.on)].size() == 2)
        faults << where + ": a second drum stroke in the bar";
    }
    Report(faults);
  }

  // At a dance tempo (96 beats per minute or more) a folk ensemble keeps
  // time with spoons and a soft drum, not with a kick on every downbeat: no
  // kick drum at all there, and no four bars in a row with a drum on each
  // downbeat.
  void fastTempoHasNoKickOnEveryDownbeat_data() { AddPieceRows(); }
  void fastTempoHasNoKickOnEveryDownbeat() {
    QFETCH(int, number);
    READ_PIECE(number, smf, a);
    const std::set<int> drums = {35, 36, 41, 43, 45, 47, 48, 50};
    std::set<Tick> downbeats;
    QStringList faults;
    for (const SmfNote& n : smf.notes) {
      if (n.channel != 9 || n.on >= a.ending || smf.BpmAt(n.on) < 96) continue;
      if (n.key == 36) faults << QString("a kick in bar %1").arg(a.BarNumber(n.on));
      if (drums.count(n.key) && n.on == a.BarStart(n.on)) downbeats.insert(n.on);
    }
    int run = 0;
    for (Tick bar = 0; bar < a.ending; bar = a.BarEnd(bar)) {
      run = downbeats.count(bar) ? run + 1 : 0;
      if (run == 4) faults << QString("a drum on every downbeat of bars %1-%2").arg(a.BarNumber(bar) - 3).arg(a.BarNumber(bar));
    }
    Report(faults);
  }

  // The tune is the top voice: at the onset of a melody note of half a beat
  // or longer, no note of the chords sounds above it, but for one melody
  // note in ten at most.
  void melodyIsTheTopVoice_data() { AddPieceRows(); }
  void melodyIsTheTopVoice() {
    QFETCH(int, number);
    READ_PIECE(number, smf, a);
    int melodyNotes = 0;
    QStringList buried;
    for (const SmfNote& m : smf.notes) {
      if (m.track != a.tracks.at("Melody") || (m.off - m.on) * 10 < Tick(a.division) / 2 * 9) continue;
      ++melodyNotes;
      for (const SmfNote& c : smf.notes)
        if (c.track == a.tracks.at("Chords") && c.on <= m.on && m.on < c.off && c.key > m.key) {
          buried << QString("%1 under %2 in bar %3").arg(NoteName(m.key), NoteName(c.key)).arg(a.BarNumber(m.on));
          break;
        }
    }
    QVERIFY(melodyNotes > 100);
    QVERIFY2(buried.size() * 10 <= melodyNotes, qPrintable(QString("%1 of %2 melody notes: %3")
                                                               .arg(buried.size())
                                                               .arg(melodyNotes)
                                                               .arg(buried.mid(0, 6).join("; "))));
  }

  // A melody note of a quarter or longer does not enter against a chord
  // note a semitone (or a minor ninth) from it.
  void melodyDoesNotRubAgainstTheChords_data() { AddPieceRows(); }
  void melodyDoesNotRubAgainstTheChords() {
    QFETCH(int, number);
    READ_PIECE(number, smf, a);
    QStringList faults;
    for (const SmfNote& m : smf.notes) {
      if (m.track != a.tracks.at("Melody") || (m.off - m.on) * 10 < Tick(a.division) * 9) continue;
      for (const SmfNote& c : smf.notes) {
        const int interval = (m.key - c.key + 120) % 12;
        if (c.track == a.tracks.at("Chords") && c.on <= m.on && m.on < c.off && (interval == 1 || interval == 11))
          faults << QString("%1 against %2 in bar %3").arg(NoteName(m.key), NoteName(c.key)).arg(a.BarNumber(m.on));
      }
    }
    Report(faults);
  }

  // The held final note is the tonic nearest the tune's last note, not a
  // leap away from it.
  void endingStaysNearTheTunesLastNote_data() { AddPieceRows(); }
  void endingStaysNearTheTunesLastNote() {
    QFETCH(int, number);
    READ_PIECE(number, smf, a);
    const SmfNote* last = nullptr;
    const SmfNote* final = nullptr;
    for (const SmfNote& n : smf.notes)
      if (n.track == a.tracks.at("Melody")) (n.on < a.ending ? last : final) = &n;
    QVERIFY(last && final);
    QVERIFY2(std::abs(final->key - last->key) <= 6,
             qPrintable(QString("%1, then %2 in the ending").arg(NoteName(last->key), NoteName(final->key))));
  }

  // Every second-voice note of an eighth or longer belongs to the scale of
  // each chord it sounds over, the chord tones included.
  void secondVoiceAgreesWithTheChords_data() { AddPieceRows(); }
  void secondVoiceAgreesWithTheChords() {
    QFETCH(int, number);
    READ_PIECE(number, smf, a);
    QStringList faults;
    int checked = 0;
    for (const SmfNote& n : smf.notes) {
      if (n.track != a.tracks.at("Second voice") || (n.off - n.on) * 10 < Tick(a.division) / 2 * 9) continue;
      ++checked;
      for (const Chord* chord : a.ChordsOver(n.on, n.off))
        if (!a.ScaleOf(*chord).count(n.key % 12))
          faults << QString("%1 against %2 in bar %3").arg(NoteName(n.key), chord->name).arg(a.BarNumber(n.on));
    }
    QVERIFY2(checked > 50, qPrintable(QString::number(checked)));
    Report(faults);
  }

  // Root and fifth on the beats or held notes: never a bass bouncing in
  // eighths.
  void bassMovesOnTheBeats_data() { AddPieceRows(); }
  void bassMovesOnTheBeats() {
    QFETCH(int, number);
    READ_PIECE(number, smf, a);
    QStringList faults;
    for (const SmfNote& n : smf.notes)
      if (n.track == a.tracks.at("Bass") && (n.off - n.on) * 10 < Tick(a.division) * 9)
        faults << QString("%1 in bar %2").arg(NoteName(n.key)).arg(a.BarNumber(n.on));
    Report(faults);
  }

  // A piece does not climb in steps: a rise of 10 % or more from one bar to
  // the next that holds for four bars or longer happens at most twice
  // ("Kalinka" goes from each slow verse back to its fast refrain), and
  // "Korobeiniki" keeps one tempo.
  void tempoRisesInFewSteps_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("allowed");
    for (int n = 1; n <= 4; ++n) QTest::newRow(qPrintable(QString("music%1.mid").arg(n))) << n << (n == 2 ? 0 : 2);
  }
  void tempoRisesInFewSteps() {
    QFETCH(int, number);
    QFETCH(int, allowed);
    READ_PIECE(number, smf, a);
    std::vector<Tick> bars;
    for (Tick bar = 0; bar < a.fine; bar = a.BarEnd(bar)) bars.push_back(bar);
    QStringList steps;
    for (std::size_t b = 1; b + 4 <= bars.size(); ++b) {
      const double before = smf.BpmAt(bars[b - 1]);
      bool held = true;
      for (std::size_t k = b; k < b + 4; ++k) held = held && smf.BpmAt(bars[k]) >= before * 1.1;
      if (held && smf.BpmAt(bars[b]) >= before * 1.1)
        steps << QString("bar %1: %2 to %3").arg(b + 1).arg(before, 0, 'f', 0).arg(smf.BpmAt(bars[b]), 0, 'f', 0);
    }
    QVERIFY2(steps.size() <= allowed, qPrintable(steps.join("; ")));
  }

  // "Korobeiniki" holds its tempo as a folk ensemble does, with at most a
  // single accelerando, bar by bar, over its last verse.
  void korobeinikiHoldsOneTempoUntilItsLastVerse() {
    READ_PIECE(2, smf, a);
    const Tick lastVerse = std::prev(std::find_if(a.sections.begin(), a.sections.end(),
                                                  [](const auto& s) { return s.second == "Ending"; }))->first;
    const double tempo = smf.BpmAt(0);
    for (Tick bar = 0; bar < a.ending; bar = a.BarEnd(bar)) {
      const double now = smf.BpmAt(bar), before = bar ? smf.BpmAt(bar - 1) : tempo;
      const QString where = QString("bar %1 at %2 after %3").arg(a.BarNumber(bar)).arg(now).arg(before);
      if (bar < lastVerse)
        QVERIFY2(now == tempo, qPrintable(where));
      else
        QVERIFY2(now >= before && now < before * 1.05, qPrintable(where));
    }
  }

  // In "Ei, ukhnem" the drum falls on the pull, "ukh", the second beat of
  // each "Ei, ukhnem" that opens a heave, and not on "Ei".
  void ukhnemDrumFallsOnThePull() {
    READ_PIECE(4, smf, a);
    const Tick beat = a.division;
    int heaves = 0;
    for (const auto& [start, name] : a.sections) {
      if (name != "Heave") continue;
      ++heaves;
      for (Tick bar : {start, a.BarEnd(start)}) {
        auto drumAt = [&](Tick t) {
          return std::any_of(smf.notes.begin(), smf.notes.end(),
                             [&](const SmfNote& n) { return n.channel == 9 && n.key == 35 && n.on == t; });
        };
        const QString where = QString("bar %1").arg(a.BarNumber(bar));
        QVERIFY2(drumAt(bar + beat), qPrintable(where + ": no drum on \"ukh\""));
        QVERIFY2(!drumAt(bar), qPrintable(where + ": a drum on \"Ei\""));
      }
    }
    QCOMPARE(heaves, 5);
  }

  // Each refrain of "Kalinka" starts on its upbeat, an eighth before the bar,
  // and a run of refrains gets faster with every bar.
  void kalinkaRefrainEntersOnItsUpbeatAndSpeedsUpBarByBar() {
    READ_PIECE(1, smf, a);
    const int melody = a.tracks.at("Melody");
    const Tick eighth = a.division / 2;
    int refrains = 0;
    for (std::size_t s = 0; s < a.sections.size(); ++s) {
      const auto& [start, name] = a.sections[s];
      if (name != "Refrain") continue;
      ++refrains;
      const bool upbeat = std::any_of(smf.notes.begin(), smf.notes.end(),
                                      [&](const SmfNote& n) { return n.track == melody && n.on + eighth == start; });
      QVERIFY2(upbeat, qPrintable(QString("no upbeat before the refrain in bar %1").arg(a.BarNumber(start))));
      if (s > 0 && a.sections[s - 1].second == "Refrain") continue;
      // The run of refrains from here: every bar faster than the one before.
      Tick end = a.fine;
      for (std::size_t next = s + 1; next < a.sections.size(); ++next)
        if (a.sections[next].second != "Refrain") {
          end = a.sections[next].first;
          break;
        }
      for (Tick bar = a.BarEnd(start); bar < end; bar = a.BarEnd(bar))
        QVERIFY2(smf.BpmAt(bar) > smf.BpmAt(a.BarStart(bar - 1)),
                 qPrintable(QString("bar %1 is not faster than the one before").arg(a.BarNumber(bar))));
    }
    QCOMPARE(refrains, 7);
  }
};

QTEST_GUILESS_MAIN(TestMusicArrangement)
#include "tst_music_arrangement.moc"

#!/usr/bin/env python3
"""Build the game's dictionary (words.txt) and task list (tasks.txt).

The word list comes from Debian's hunspell-ru dictionary: its entries are
lemmas, and the affix flags on each entry tell which paradigm it declines
or conjugates by, so nouns can be told from adjectives and verbs.  The
dictionary also holds many rare, technical, archaic and dialect words, so
every noun is scored by how often it and its inflected forms (generated
from the .aff rules) occur in Russian text that other Debian packages ship,
and only the best-scored ones are kept.

Run it from anywhere:  python3 data/make-words.py
It writes data/words.txt, data/tasks.txt and data/sources.txt (the Debian
package versions that were used) and prints a short report.  The output
depends only on the installed package versions: every step is
deterministic.  See data/README.md for the packages it needs.
"""

import argparse
import collections
import gettext
import glob
import gzip
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DIC = '/usr/share/hunspell/ru_RU.dic'
AFF = '/usr/share/hunspell/ru_RU.aff'

# Debian packages read by this script; their versions go into sources.txt.
PACKAGES = [
    'hunspell-ru', 'mueller7-dict', 'dict-freedict-eng-rus', 'fortunes-ru',
    'mythes-ru', 'manpages-ru', 'manpages-ru-dev', 'gnome-user-docs',
    'wesnoth-1.16-data', 'gcompris-qt-data', 'qt6-translations-l10n',
    'tesseract-ocr', 'tesseract-ocr-rus', 'lttoolbox', 'apertium-bel-rus',
    'apertium-rus-ukr',
]

NOUN_FLAGS = set('KJIHFONGE')
VOWELS = set('аеиоуыэюя')

# Two-letter words are mostly letter names, note names or abbreviations;
# these are the ones that are ordinary nouns.
TWO_LETTER_NOUNS = {'ад', 'ар', 'ас', 'еж', 'ил', 'ом', 'уж', 'ум', 'ус',
                    'щи', 'юг', 'яд', 'як'}

# Plural-only nouns whose plural happens to coincide with a form of an
# unrelated (or differently meant) singular, so the automatic plural test
# would take them for inflected forms.
PLURALIA_TANTUM = {'деньги', 'очки', 'ворота', 'сливки', 'опилки', 'часы',
                   'прения', 'бредни', 'нарды', 'сени', 'клещи', 'счеты',
                   'люди', 'дети', 'весы', 'сутки', 'сани', 'духи', 'пяльцы',
                   'щи', 'вилы', 'отруби', 'хлопья', 'румяна', 'нечистоты',
                   'бриджи', 'уста', 'слюни', 'бубны', 'пикули'}

# Entries the automatic filters let through that are not common nouns: an
# archaic or church word whose counts come from a verb or pronoun spelled
# the same, a verb form that hunspell also flags as a noun, or a plural that
# the plural test cannot tie to its singular (уши: ухо).
DROP = {'весь', 'своей', 'подать', 'стать', 'спас', 'провис', 'настриг',
        'миро', 'копие', 'уши', 'очи'}

# Diminutive suffixes, each with the endings that the base word may have.
FEM_BASE = ('а', 'я', 'ка', 'ь', 'о')
MASC_BASE = ('', 'ь', 'й', 'ок', 'ек', 'ик')
NEUT_BASE = ('о', 'е', 'ко')
DIMINUTIVES = [
    ('очка', FEM_BASE), ('ечка', FEM_BASE), ('онька', FEM_BASE),
    ('енька', FEM_BASE), ('ушка', FEM_BASE), ('юшка', FEM_BASE),
    ('ишка', FEM_BASE + MASC_BASE), ('ка', ('а', 'я')),
    ('очек', MASC_BASE), ('ечек', MASC_BASE), ('ичек', ('ик',)),
    ('ышек', MASC_BASE), ('чик', MASC_BASE), ('ик', ('', 'ь')),
    ('ок', ('', 'ь', 'й')), ('ек', ('', 'ь', 'й')),
    ('ечко', NEUT_BASE), ('очко', NEUT_BASE), ('ышко', NEUT_BASE),
    ('ишко', NEUT_BASE + MASC_BASE), ('ице', NEUT_BASE),
]
# Consonants that alternate before a diminutive suffix (рука -> ручка).
ALTERNATE = {'ч': 'кцт', 'ж': 'гзд', 'ш': 'хс', 'щ': 'с', 'ц': 'к'}
# A diminutive is kept when it is a word in its own right (ручка, домик),
# which shows as being used at least this often compared with its base
# word, or as being among the best-known words anyway.
DIMINUTIVE_RATIO = 0.5
DIMINUTIVE_KEEP_RANK = 12000
# A plural entry is taken for the plural of a singular noun (уши: ухо) when
# the singular is used at least this often compared with the plural; a
# plural-only noun (штаны, бусы) is used far more than any look-alike.
PLURAL_RATIO = 0.3

# Where the text sources say little, these priors break the ties: long
# words, abstract nouns made from adjectives and verbs (-ость, -ние, -ство)
# and female forms of agent nouns are, as a rule, the less familiar ones.
ABSTRACT_ENDINGS = ('ость', 'ние', 'ство', 'тие')
LENGTH_PENALTY = 0.08    # per letter beyond eight
ABSTRACT_PENALTY = 0.6
FEMININE_PENALTY = 0.6

# How much each text source counts.  Dictionaries and fiction describe the
# general vocabulary; help texts and program messages are technical.
WEIGHTS = {
    'mueller': 1.0, 'freedict': 1.5, 'fortunes': 1.2, 'thesaurus': 0.8,
    'manpages': 0.3, 'messages': 0.4, 'help': 0.4, 'qt': 0.3,
    'tesseract': 1.5,
}
APERTIUM_BONUS = 2.0     # the lemma is in a curated analyser's vocabulary
WORD_TARGET = 22000      # size of the shipped dictionary
TASK_TARGET = 600        # number of tasks
TASK_MIN_WORDS = 30
TASK_MEDIAN = 64         # aim a little above the required median of 60
TASK_LEN = (8, 14)
# Words that stay in the dictionary but are not shown as a game's task.
TASK_EXCLUDE = {'проститутка', 'мусульманин', 'наркотик', 'алкоголизм'}

TOKEN = re.compile(r'[а-яё]+')


def norm(word):
    return word.lower().replace('ё', 'е')


def tokens(text):
    return [norm(t) for t in TOKEN.findall(text.lower())]


# ---------------------------------------------------------------- hunspell

def load_aff(path):
    rules = collections.defaultdict(list)
    with open(path, encoding='utf-8') as f:
        for line in f:
            p = line.split()
            if len(p) >= 5 and p[0] == 'SFX':
                flag, strip, add, cond = p[1], p[2], p[3], p[4]
                strip = '' if strip == '0' else strip
                add = '' if add == '0' else add.split('/')[0]
                rx = None if cond == '.' else re.compile('(?:' + cond + ')$')
                rules[flag].append((strip, add, rx))
    return rules


def load_dic(path):
    out = []
    with open(path, encoding='utf-8') as f:
        next(f)  # entry count
        for line in f:
            line = line.strip()
            if line:
                word, _, flags = line.partition('/')
                out.append((word, flags))
    return out


def expand(word, flags, rules):
    """The forms that each flag's rules generate from word, by flag."""
    forms = {}
    for fl in flags:
        for strip, add, cond in rules.get(fl, ()):
            if strip and not word.endswith(strip):
                continue
            if cond is not None and not cond.search(word):
                continue
            forms.setdefault(fl, []).append(word[:len(word) - len(strip)] + add)
    return forms


def is_noun_entry(word, flags, forms):
    if 'A' in flags:                       # adjective paradigms
        return False
    if not any(f in NOUN_FLAGS and f in forms for f in flags):
        return False
    if 'E' in flags and word.endswith('ее'):  # comparatives (поновее)
        return False
    if word.endswith('ий') and any(x.endswith('ьего') for x in forms.get('O', ())):
        return False                       # possessive adjectives (волчий)
    return True


def is_plural_entry(word, flags):
    return 'O' in flags and word[-1] in 'ыиая'


def singular_stems(plural):
    """Singular nominatives that a plural could belong to (углы -> угол)."""
    p = plural
    out = set()
    stems = {p[:-1]}
    if p.endswith(('ья', 'ьи')):
        stems.add(p[:-2])
        stems.add(p[:-3] + 'е' + p[-3:-2] if len(p) > 3 else p)
    if p.endswith('овья'):
        stems.add(p[:-4])
    if p.endswith(('ена', 'ева')):
        out.update({p[:-3] + 'я', p[:-3] + 'ин', p[:-3] + 'о'})
    if p.endswith('еса'):
        out.add(p[:-3] + 'о')
    if p.endswith('ери'):
        out.add(p[:-3] + 'ь')
    for s in list(stems):
        if s and s[-1] in ALTERNATE:
            stems.update(s[:-1] + c for c in ALTERNATE[s[-1]])
        if s.endswith('з'):
            stems.add(s[:-1] + 'г')
    for s in stems:
        for e in ('', 'а', 'я', 'о', 'е', 'ь', 'й', 'ок', 'ек', 'ец', 'ин',
                  'ие', 'ье', 'ина', 'ица'):
            out.add(s + e)
        if len(s) >= 2:
            # fleeting vowel: угл -> угол, ковр -> ковер, льд -> лед
            for v in ('о', 'е'):
                out.add(s[:-1] + v + s[-1])
            if s[-2] == 'ь':
                out.add(s[:-2] + 'е' + s[-1])
            if s[-1] == 'ь':
                out.add(s[:-1] + 'ей')
            if s.endswith('йц'):
                out.add(s[:-2] + 'яц')
    out.discard(plural)
    return out


def diminutive_bases(word):
    out = set()
    for suf, endings in DIMINUTIVES:
        if not word.endswith(suf) or len(word) - len(suf) < 2:
            continue
        stem = word[:-len(suf)]
        if suf == 'чик' and stem[-1] in 'тд':
            continue            # agent nouns: буфетчик, переводчик
        stems = {stem}
        if stem[-1] in ALTERNATE:
            stems.update(stem[:-1] + c for c in ALTERNATE[stem[-1]])
        if stem[-1] == 'ь':
            stems.add(stem[:-1])
        for s in stems:
            out.update(s + e for e in endings)
            if len(s) >= 2 and s[-1] not in VOWELS:
                out.update(s[:-1] + v + s[-1] for v in 'оеь')
    out.discard(word)
    return out


# ----------------------------------------------------------------- sources

def need(path_glob, package):
    paths = sorted(p for p in glob.glob(path_glob, recursive=True)
                   if os.path.isfile(p) and not os.path.islink(p))
    if not paths:
        sys.exit(f'make-words: nothing matches {path_glob}; install {package}')
    return paths


def count_files(paths, opener=open):
    c = collections.Counter()
    for p in paths:
        with opener(p, 'rb') as f:
            c.update(tokens(f.read().decode('utf-8', 'replace')))
    return c


def read_mueller():
    """Token counts of the Russian side, and those found under a noun mark."""
    (path,) = need('/usr/share/dictd/mueller7.dict.dz', 'mueller7-dict')
    text = gzip.open(path).read().decode('utf-8')
    counts, noun_counts = collections.Counter(), collections.Counter()
    pos = None
    for line in text.split('\n'):
        if line and not line[0].isspace():
            pos = None          # a new headword
            continue
        for m in re.finditer(r'_([a-z]+)\.|([а-яА-ЯёЁ]+)', line):
            if m.group(1):
                if m.group(1) in ('n', 'a', 'v', 'adv', 'prep', 'pron', 'cj',
                                  'interj', 'predic', 'num', 'attr'):
                    pos = m.group(1)
            else:
                t = norm(m.group(2))
                counts[t] += 1
                if pos == 'n':
                    noun_counts[t] += 1
    return counts, noun_counts


MESSAGE_CATALOGUES = []   # filled by read_messages, recorded in sources.txt


def read_messages():
    paths = need('/usr/share/locale/ru/LC_MESSAGES/*.mo', 'any translated package')
    paths += sorted(glob.glob('/usr/share/games/wesnoth/*/locale/ru/LC_MESSAGES/*.mo'))
    MESSAGE_CATALOGUES.extend(paths)
    c = collections.Counter()
    for p in paths:
        try:
            with open(p, 'rb') as f:
                cat = gettext.GNUTranslations(f)._catalog
        except (OSError, ValueError, UnicodeDecodeError):
            continue
        for v in cat.values():
            if isinstance(v, str):
                c.update(tokens(v))
    return c


def read_qm():
    """Qt message files store their strings as UTF-16BE."""
    paths = sorted(glob.glob('/usr/share/qt6/translations/*_ru.qm'))
    paths += sorted(glob.glob('/usr/share/gcompris-qt/translations/*_ru.qm'))
    c = collections.Counter()
    for p in paths:
        with open(p, 'rb') as f:
            c.update(tokens(f.read().decode('utf-16-be', 'replace')))
    return c


def read_tesseract():
    """The word list built into the Russian OCR model (frequent web words)."""
    (model,) = need('/usr/share/tesseract-ocr/*/tessdata/rus.traineddata',
                    'tesseract-ocr-rus')
    for tool in ('combine_tessdata', 'dawg2wordlist'):
        if not shutil.which(tool):
            sys.exit(f'make-words: {tool} missing; install tesseract-ocr')
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(['combine_tessdata', '-u', model, os.path.join(tmp, 'rus.')],
                       check=True, capture_output=True)
        out = os.path.join(tmp, 'words')
        subprocess.run(['dawg2wordlist', os.path.join(tmp, 'rus.lstm-unicharset'),
                        os.path.join(tmp, 'rus.lstm-word-dawg'), out],
                       check=True, capture_output=True)
        with open(out, encoding='utf-8') as f:
            return {norm(w) for w in f.read().split('\n') if w}


def apertium_nouns(words):
    """What an Apertium Russian analyser says of words, as nouns.

    Returns the lemmas that each word is a form of, the words that are a
    noun's nominative singular and those that are a nominative plural."""
    if not shutil.which('lt-proc'):
        sys.exit('make-words: lt-proc missing; install lttoolbox')
    lemmas = collections.defaultdict(set)
    nom_sg, nom_pl = set(), set()
    for pattern, pkg in (('/usr/share/apertium/apertium-bel-rus/rus-bel.automorf.bin', 'apertium-bel-rus'),
                         ('/usr/share/apertium/apertium-rus-ukr/rus-ukr.automorf.bin', 'apertium-rus-ukr')):
        (binf,) = need(pattern, pkg)
        out = subprocess.run(['lt-proc', binf], input='\n'.join(words) + '\n',
                             capture_output=True, text=True, check=True).stdout
        for m in re.finditer(r'\^([^/$]*)/([^$]*)\$', out):
            surface = norm(m.group(1))
            for analysis in m.group(2).split('/'):
                lemma, _, tags = analysis.partition('<')
                if not tags.startswith('n>'):
                    continue
                lemmas[surface].add(norm(lemma))
                if norm(lemma) == surface and '<sg><nom>' in analysis:
                    nom_sg.add(surface)
                if '<pl><nom>' in analysis:
                    nom_pl.add(surface)
    return lemmas, nom_sg, nom_pl


def package_versions():
    out = subprocess.run(['dpkg-query', '-W', '-f', '${Package} ${Version}\n'] + PACKAGES,
                         capture_output=True, text=True).stdout
    return sorted(out.split('\n')[:-1]) if out else []


# --------------------------------------------------------------- the build

def composable_counts(tasks, words):
    """For each task, how many other words its letters spell (with repeats)."""
    def info(w):
        c = collections.Counter(w)
        mask = 0
        for ch in c:
            mask |= 1 << (ord(ch) - ord('а'))
        return mask, c
    winfo = [(w, *info(w)) for w in words]
    out = {}
    for t in tasks:
        tmask, tc = info(t)
        n = 0
        for w, mask, c in winfo:
            if mask & ~tmask or len(w) > len(t) or w == t:
                continue
            if all(k <= tc[ch] for ch, k in c.items()):
                n += 1
        out[t] = n
    return out


def write_list(path, words):
    with open(path, 'wb') as f:
        for w in words:
            f.write(w.upper().encode('cp1251') + b'\r\n')


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--out', default=HERE, help='folder to write into')
    ap.add_argument('--dump', help='write every candidate with its score here')
    args = ap.parse_args()

    rules = load_aff(AFF)
    dic = load_dic(DIC)

    # Lemmas (lower-case entries only: capitalised ones are names) with the
    # forms each generates, and how many lemmas share each form, so that a
    # form such as "стали" (сталь, стать) is split between them.
    share = collections.defaultdict(set)
    generated = collections.defaultdict(set)   # form -> lemmas, lemma excluded
    nouns = {}                                 # lemma -> [forms, plural?]
    plain = set()                              # entries without flags
    for word, flags in dic:
        if word != word.lower():
            continue
        forms = expand(word, flags, rules)
        allf = {norm(word)} | {norm(x) for v in forms.values() for x in v}
        noun = is_noun_entry(word, flags, forms)
        key = norm(word)
        for f in allf:
            share[f].add((key, noun))
            if f != key:
                generated[f].add(key)
        if not flags:
            plain.add(word)
        if noun and re.fullmatch('[а-яё]+', word):
            entry = nouns.setdefault(key, [set(), True])
            entry[0].update(allf)
            entry[1] = entry[1] and is_plural_entry(word, flags)

    # Nouns that hunspell lists without flags, each form on a line of its
    # own: the indeclinable ones (метро, кофе) and some irregular ones
    # (время, дочь, заяц).  The analyser tells which entries are a noun's
    # nominative and which forms belong to it.
    plain_words = sorted({norm(w) for w in plain if re.fullmatch('[а-яё]+', w)})
    alemmas, nom_sg, nom_pl = apertium_nouns(
        sorted(set(nouns) | set(plain_words) | {w for w, _ in dic if w == w.lower()}))
    known = {w for w, ls in alemmas.items() if w in ls}
    plain_forms = collections.defaultdict(set)
    for w in plain_words:
        for lemma in alemmas.get(w, ()):
            plain_forms[lemma].add(w)
    for w in plain_words:
        if w in nouns or w not in (nom_sg | nom_pl):
            continue
        if w in generated and w not in nom_sg:
            continue                # a form of another word, not a lemma
        if w not in nom_sg and not w.endswith(('ы', 'и', 'а', 'я')):
            continue
        forms = {w} | plain_forms[w]
        nouns[w] = [forms, w not in nom_sg]
        for f in forms:
            share[f].add((w, True))

    # Short nouns that the analyser does not know (ёж).
    for w in sorted(TWO_LETTER_NOUNS):
        if w not in nouns and w in plain_words:
            nouns[w] = [{w}, False]
            share[w].add((w, True))

    # Plural-only nouns that hunspell has only as forms of a singular (часы).
    for w in sorted(PLURALIA_TANTUM):
        if w not in nouns and w in generated:
            nouns[w] = [{w}, True]
            share[w].add((w, True))

    singular = {k for k, (_, pl) in nouns.items() if not pl}

    # Text sources.
    mueller, mueller_nouns = read_mueller()
    corpora = {
        'mueller': mueller,
        'freedict': count_files(need('/usr/share/dictd/freedict-*-rus.dict.dz',
                                     'dict-freedict-eng-rus'), gzip.open),
        'fortunes': count_files([p for p in need('/usr/share/games/fortunes/ru/*', 'fortunes-ru')
                                 if not p.endswith(('.dat', '.u8'))]),
        'thesaurus': count_files(need('/usr/share/mythes/th_ru_RU*.dat', 'mythes-ru')),
        'manpages': count_files(need('/usr/share/man/ru/*/*.gz', 'manpages-ru'), gzip.open),
        'messages': read_messages(),
        'help': count_files(sorted(glob.glob('/usr/share/help/ru/**/*.page', recursive=True))),
        'qt': read_qm(),
    }
    tess = read_tesseract()

    def score(lemma, forms):
        sig = {}
        for name, c in corpora.items():
            sig[name] = sum(c.get(f, 0) / len(share[f]) for f in forms)
        sig['tesseract'] = sum(1 / len(share[f]) for f in forms if f in tess)
        s = sum(WEIGHTS[n] * math.log1p(v) for n, v in sig.items())
        if lemma in known:
            s += APERTIUM_BONUS
        if mueller_nouns.get(lemma, 0):
            s += 0.5 * math.log1p(mueller_nouns[lemma])
        return s

    scores = {k: score(k, forms) for k, (forms, _) in sorted(nouns.items())}
    for k in scores:
        if scores[k] <= 0:
            continue
        scores[k] -= LENGTH_PENALTY * max(0, len(k) - 8)
        if k.endswith(ABSTRACT_ENDINGS):
            scores[k] -= ABSTRACT_PENALTY
        if k.endswith(('ица', 'иха', 'ка', 'ша')) and any(
                b in singular for b in (k[:-3], k[:-2], k[:-2] + 'к', k[:-3] + 'ец',
                                        k[:-3] + 'ик', k[:-1] + 'ь', k[:-1])):
            scores[k] -= FEMININE_PENALTY
        scores[k] = max(scores[k], 0.01)
    # Plain occurrence counts, for comparing a word with its base word.
    freq = {k: sum(c.get(f, 0) / len(share[f]) for c in corpora.values() for f in forms)
            for k, (forms, _) in sorted(nouns.items())}

    rank = {k: i for i, k in enumerate(sorted(scores, key=lambda k: (-scores[k], k)))}
    dropped = {}
    for k, (forms, plural) in sorted(nouns.items()):
        if k in DROP:
            dropped[k] = 'listed'
        elif len(k) <= 2 and k not in TWO_LETTER_NOUNS:
            dropped[k] = 'short'
        elif not (set(k) & VOWELS):
            dropped[k] = 'abbreviation'
        elif plural and k not in PLURALIA_TANTUM and any(
                freq[s] >= PLURAL_RATIO * freq[k]
                for s in (generated[k] | singular_stems(k)) & singular):
            dropped[k] = 'plural of a singular'
        elif rank[k] >= DIMINUTIVE_KEEP_RANK:
            bases = [b for b in diminutive_bases(k) if b in singular]
            if bases:
                base = max(bases, key=lambda b: (scores[b], b))
                if freq[k] < DIMINUTIVE_RATIO * freq[base]:
                    dropped[k] = 'diminutive of ' + base

    ranked = sorted((k for k in nouns if k not in dropped and scores[k] > 0),
                    key=lambda k: (-scores[k], k))
    chosen = ranked[:WORD_TARGET]
    words = sorted(chosen, key=lambda w: w.encode('cp1251'))

    # Tasks: the most familiar long words that leave enough to play with.
    # The minimum rises until the median number of words per task is high
    # enough for a game to last.
    long_words = [w for w in chosen if TASK_LEN[0] <= len(w) <= TASK_LEN[1]
                  and w not in TASK_EXCLUDE]
    counts = composable_counts(long_words[:TASK_TARGET * 3], words)
    minimum = TASK_MIN_WORDS
    while True:
        tasks = [w for w in long_words if counts.get(w, 0) >= minimum][:TASK_TARGET]
        if len(tasks) < TASK_TARGET:
            sys.exit('make-words: not enough task words')
        if statistics.median(counts[t] for t in tasks) >= TASK_MEDIAN:
            break
        minimum += 1
    tasks.sort(key=lambda w: w.encode('cp1251'))
    task_counts = sorted(counts[t] for t in tasks)

    write_list(os.path.join(args.out, 'words.txt'), words)
    write_list(os.path.join(args.out, 'tasks.txt'), tasks)
    with open(os.path.join(args.out, 'sources.txt'), 'w', encoding='utf-8') as f:
        f.write('# Debian packages read by make-words.py when words.txt and\n'
                '# tasks.txt were last built\n')
        for line in package_versions():
            f.write(line + '\n')
        f.write('# Russian message catalogues read (they come with whatever\n'
                '# programs are installed; they weigh little in the scores)\n')
        for path in MESSAGE_CATALOGUES:
            f.write(path + '\n')
    if args.dump:
        kept = set(chosen)
        with open(args.dump, 'w', encoding='utf-8') as f:
            for k in sorted(nouns, key=lambda k: (-scores[k], k)):
                mark = dropped.get(k, 'kept' if k in kept else 'below cut')
                f.write(f'{scores[k]:.2f}\t{k}\t{mark}\n')

    print(f'noun lemmas considered: {len(nouns)}')
    print(f'dropped by filters: {len(dropped)}')
    print(f'words.txt: {len(words)} words (lowest score kept {scores[chosen[-1]]:.2f})')
    print(f'tasks.txt: {len(tasks)} tasks; composable words per task: '
          f'min {task_counts[0]}, median {statistics.median(task_counts):g}, '
          f'max {task_counts[-1]}')


if __name__ == '__main__':
    main()

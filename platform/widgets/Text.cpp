/*
 * Converts between Windows-1251 bytes and Qt's Unicode strings, one byte to one UTF-16 unit. Both
 * directions read a single pair of tables, built at the first call and constant afterwards.
 */
#include "platform/widgets/Text.h"

#include <QHash>
#include <QStringDecoder>

#include <array>

namespace platform {
namespace {

// Windows-1251 is a fixed single-byte code: decode each byte once with
// Qt's codec and keep both directions as tables.
struct Codepage {
  std::array<char16_t, 256> toUnicode{};
  QHash<char16_t, unsigned char> fromUnicode;

  Codepage() {
    QStringDecoder decoder("windows-1251");
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      QString s = decoder.isValid() ? decoder.decode(QByteArrayView(&byte, 1)) : QString();
      // Without the codec, keep ASCII and map the Cyrillic block directly.
      char16_t u;
      // With no codec, s is empty and the ranges below decide: 0xE0 gives 0x0410 + 0x20 = 0x0430,
      // while 0x80 to 0xBF give U+FFFD.
      if (s.size() == 1 && s[0] != QChar::ReplacementCharacter)
        u = s[0].unicode();
      else if (b < 0x80)
        u = static_cast<char16_t>(b);
      else if (b >= 0xC0)
        u = static_cast<char16_t>(0x0410 + (b - 0xC0));
      else
        u = 0xFFFD;
      toUnicode[b] = u;
      // U+FFFD stays out of the reverse table, so it counts as not encodable. Where two bytes
      // share a character, the lower byte is kept.
      if (u != 0xFFFD && !fromUnicode.contains(u)) fromUnicode.insert(u, static_cast<unsigned char>(b));
    }
  }
};

const Codepage& Cp1251() {
  static const Codepage cp;
  return cp;
}

}  // namespace

QString ToDisplay(std::string_view bytes) {
  const Codepage& cp = Cp1251();
  QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* d = out.data();
  // Taken as unsigned, since a negative char would index outside the table.
  for (unsigned char b : bytes) *d++ = QChar(cp.toUnicode[b]);
  return out;
}

QString ToDisplay(char letter) { return ToDisplay(std::string_view(&letter, 1)); }

std::string FromTyped(const QString& text) {
  const Codepage& cp = Cp1251();
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (QChar c : text) {
    auto it = cp.fromUnicode.constFind(c.unicode());
    // A character beyond U+FFFF is two QChars and so becomes two question marks.
    out.push_back(it == cp.fromUnicode.constEnd() ? '?' : static_cast<char>(it.value()));
  }
  return out;
}

bool Encodable(const QString& text) {
  const Codepage& cp = Cp1251();
  for (QChar c : text)
    if (!cp.fromUnicode.contains(c.unicode())) return false;
  return true;
}

}  // namespace platform

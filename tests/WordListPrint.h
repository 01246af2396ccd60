#pragma once
// How QCOMPARE shows a word list when a comparison fails: the entries in
// quotes, Windows-1251 letters as UTF-8, other bytes above ASCII as \xNN.
#include <QByteArray>
#include <QString>

#include "storage/WordList.h"

namespace storage {

inline char* toString(const WordList& list) {
  QString out = QStringLiteral("{");
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += QStringLiteral(", ");
    out += QLatin1Char('"');
    for (unsigned char b : list[i]) {
      if (b >= 0xC0)
        out += QChar(char16_t(0x0410 + (b - 0xC0)));
      else if (b == 0xA8 || b == 0xB8)
        out += QChar(char16_t(b == 0xA8 ? 0x0401 : 0x0451));
      else if (b >= 0x20 && b < 0x7F)
        out += QLatin1Char(static_cast<char>(b));
      else
        out += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    out += QLatin1Char('"');
  }
  out += QLatin1Char('}');
  return qstrdup(out.toUtf8().constData());
}

}  // namespace storage

#pragma once
// Game text is single-byte Windows-1251 end to end; these convert it where
// it is drawn and where it is typed.
#include <QString>

#include <string>
#include <string_view>

namespace platform {

// Windows-1251 bytes to display text.
QString ToDisplay(std::string_view bytes);
QString ToDisplay(char letter);

// Typed text to Windows-1251 bytes. Characters Windows-1251 cannot hold
// become '?'; use Encodable() to refuse them where they are typed.
std::string FromTyped(const QString& text);

// True when every character of text has a Windows-1251 byte.
bool Encodable(const QString& text);

}  // namespace platform

#pragma once
// Text conversion between UTF-8 (the product's 8-bit text on Linux) and UTF-16 (the Windows wide text
// that settings, window texts and wire records still carry).
#include <string>
#include <string_view>

namespace base {

// Decodes UTF-8 into UTF-16. Code points above U+FFFF become surrogate pairs. Malformed input (overlong
// forms, encoded surrogates, values above U+10FFFF, stray continuation bytes, truncated sequences) is
// dropped rather than guessed at, so a checked text cannot gain a "/" or "\" after the check.
std::u16string Utf8ToWide(std::string_view utf8);

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(std::u16string_view wide);

// ASCII-only case-insensitive comparison, the way Windows compares ini names and file names.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view s);

// Text that came from a peer, made safe to put in a log line: control bytes, DEL, bytes of malformed
// UTF-8 and the backslash become "\xNN", so a peer can neither start a forged line nor hide one.
std::string EscapeForLog(std::string_view text);

}  // namespace base

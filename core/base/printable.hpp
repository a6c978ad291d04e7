// Which characters a debug text shows as they are: the printable ones. A
// character is printable unless it is a control (general category Cc), a
// format character (Cf), a surrogate (Cs), for private use (Co),
// unassigned (Cn), a line or paragraph separator (Zl, Zp), or a space
// separator (Zs) other than the ASCII space. The table is generated from
// the Unicode Character Database (scripts/gen_printable.py).
#pragma once

namespace wendrel::core {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

bool is_printable(char32_t code_point) noexcept;

}  // namespace wendrel::core

/*
 * Turns a text and two colours into terminal escape sequences and writes the result to a stream.
 * One table of foreground codes serves both colours, the background being derived from it, and an
 * empty code means that part is left out of the sequence. The environment is consulted only when
 * writing, so render depends on nothing but the object and its argument.
 */
#include "colored_text.hpp"

#include <cstdlib>
#include <utility>

namespace Cinqlet {

std::optional<int> foreground_code(TerminalColor color) {
  switch (color) {
    case TerminalColor::default_:
      return std::nullopt;
    case TerminalColor::black:
      return 30;
    case TerminalColor::red:
      return 31;
    case TerminalColor::green:
      return 32;
    case TerminalColor::yellow:
      return 33;
    case TerminalColor::blue:
      return 34;
    case TerminalColor::magenta:
      return 35;
    case TerminalColor::cyan:
      return 36;
    case TerminalColor::light_gray:
      return 37;
    case TerminalColor::dark_gray:
      // The eight lighter colours continue at 90 instead of 38; adding 10 for a background works
      // in both ranges (37 to 47, 90 to 100).
      return 90;
    case TerminalColor::light_red:
      return 91;
    case TerminalColor::light_green:
      return 92;
    case TerminalColor::light_yellow:
      return 93;
    case TerminalColor::light_blue:
      return 94;
    case TerminalColor::light_magenta:
      return 95;
    case TerminalColor::light_cyan:
      return 96;
    case TerminalColor::white:
      return 97;
  }
  // Reached only by a value outside the enumerators, which is treated like the default colour.
  return std::nullopt;
}

bool color_enabled() {
  static const bool enabled = std::getenv("NO_COLOR") == nullptr;
  return enabled;
}

ColoredText::ColoredText(std::string text, TerminalColor foreground, TerminalColor background)
    : text_(std::move(text)), foreground_(foreground), background_(background) {}

std::string ColoredText::render(bool color) const {
  const std::optional<int> foreground = foreground_code(foreground_);
  const std::optional<int> background_base = foreground_code(background_);
  // With neither colour set, the sequence would hold no code at all, so the bare text is returned
  // without a reset either.
  if (!color || (!foreground && !background_base)) return text_;
  std::string out = "\x1b[";
  if (foreground) out += std::to_string(*foreground);
  if (background_base) {
    if (foreground) out += ';';
    // White on green gives 97 and 32 + 10, so the text starts with "\x1b[97;42m"; with only a
    // background there is no leading semicolon.
    out += std::to_string(*background_base + 10);
  }
  out += 'm';
  out += text_;
  out += "\x1b[0m";
  return out;
}

void ColoredText::write_to(StdStream& stream) const {
  stream.write(render(color_enabled()));
}

}  // namespace Cinqlet

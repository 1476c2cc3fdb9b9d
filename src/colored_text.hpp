// Text coloured with select-graphic-rendition sequences, unless NO_COLOR is set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "std_stream.hpp"

namespace Cinqlet {

enum class TerminalColor {
  default_,  // the terminal's own colour ("default" is a keyword); it has no code
  black,
  red,
  green,
  yellow,
  blue,
  magenta,
  cyan,
  light_gray,
  dark_gray,
  light_red,
  light_green,
  light_yellow,
  light_blue,
  light_magenta,
  light_cyan,
  white,
};

// The foreground code; the background code is 10 more. None for `default_`.
std::optional<int> foreground_code(TerminalColor color);

// False when the environment holds NO_COLOR, whatever its value; looked up once, when first
// asked.
bool color_enabled();

class ColoredText {
 public:
  explicit ColoredText(std::string text, TerminalColor foreground = TerminalColor::default_,
                       TerminalColor background = TerminalColor::default_);

  // The bytes of the text: with colour, between its start sequence and the reset.
  std::string render(bool color) const;
  void write_to(StdStream& stream) const;

 private:
  std::string text_;
  TerminalColor foreground_;
  TerminalColor background_;
};

}  // namespace Cinqlet

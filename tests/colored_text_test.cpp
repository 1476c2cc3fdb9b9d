/*
 * Checks the terminal escape sequences that a pair of colours turns into, both in the whole
 * rendered string and in the foreground code alone.
 */
#include "colored_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace Cinqlet {
namespace {

using C = TerminalColor;

TEST(ColoredText, RendersTheStartSequenceTextAndReset) {
  struct Case {
    C foreground;
    C background;
    std::string text;
    std::string want;
  };
  // A background code is the foreground code plus ten: light_cyan is 96 as a foreground, so behind
  // a text it gives 106. A default_ side adds no number, and with default_ on both sides the text
  // stays bare, without even the reset.
  const Case cases[] = {
      {C::white, C::green, "a", "\x1b[97;42ma\x1b[0m"},
      {C::white, C::yellow, "b", "\x1b[97;43mb\x1b[0m"},
      {C::white, C::black, "c", "\x1b[97;40mc\x1b[0m"},
      {C::green, C::default_, "-- GAGN\xC3\x89 ! --", "\x1b[32m-- GAGN\xC3\x89 ! --\x1b[0m"},
      {C::red, C::default_, "-- PERDU ! --", "\x1b[31m-- PERDU ! --\x1b[0m"},
      {C::default_, C::light_cyan, "x", "\x1b[106mx\x1b[0m"},
      {C::default_, C::default_, "plain", "plain"},
      {C::light_gray, C::dark_gray, "g", "\x1b[37;100mg\x1b[0m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColoredText(c.text, c.foreground, c.background).render(true), c.want) << c.want;
    EXPECT_EQ(ColoredText(c.text, c.foreground, c.background).render(false), c.text);
  }
}

TEST(TerminalColor, HasItsCodes) {
  const std::pair<C, int> codes[] = {
      {C::black, 30},      {C::red, 31},           {C::green, 32},       {C::yellow, 33},
      {C::blue, 34},       {C::magenta, 35},       {C::cyan, 36},        {C::light_gray, 37},
      {C::dark_gray, 90},  {C::light_red, 91},     {C::light_green, 92}, {C::light_yellow, 93},
      {C::light_blue, 94}, {C::light_magenta, 95}, {C::light_cyan, 96},  {C::white, 97},
  };
  for (const auto& [color, code] : codes) EXPECT_EQ(foreground_code(color), code) << code;
  // The default colour yields no number at all, so it stands apart from the table of codes above.
  EXPECT_EQ(foreground_code(C::default_), std::nullopt);
}

}  // namespace
}  // namespace Cinqlet

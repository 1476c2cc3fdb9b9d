// Turns the Latin letters with diacritics or strokes into their ASCII base letters, one
// character for one, and every byte that begins no well-formed UTF-8 sequence into U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Cinqlet {

// The character at position i of TR_DIACRITICS becomes the character at position i of TR_ASCII.
inline constexpr std::string_view TR_DIACRITICS =
    "ÀÁÂÃÄÅàáâãäåĀāĂăĄąÇçĆćĈĉĊċČčÐðĎďĐđÈÉÊËèéêëĒēĔĕĖėĘęĚěĜĝĞğĠġĢģĤĥĦħÌÍÎÏìíîïĨĩĪīĬĭĮįİıĴĵĶķĸĹĺĻļĽľĿ"
    "ŀŁłÑñŃńŅņŇňŉŊŋÒÓÔÕÖØòóôõöøŌōŎŏŐőŔŕŖŗŘřŚśŜŝŞşŠšȘșſŢţŤťŦŧȚțÙÚÛÜùúûüŨũŪūŬŭŮůŰűŲųŴŵÝýÿŶŷŸŹźŻżŽž";
inline constexpr std::string_view TR_ASCII =
    "AAAAAAaaaaaaAaAaAaCcCcCcCcCcDdDdDdEEEEeeeeEeEeEeEeEeGgGgGgGgHhHhIIIIiiiiIiIiIiIiIiJjKkkLlLlLlL"
    "lLlNnNnNnNnnNnOOOOOOooooooOoOoOoRrRrRrSsSsSsSsSssTtTtTtTtUUUUuuuuUuUuUuUuUuUuWwYyyYyYZzZzZz";

// A new text: `text` with each letter of TR_DIACRITICS replaced; always well-formed UTF-8 with
// as many characters as `text` has.
std::string transliterate(std::string_view text);

// Appends the transliteration of `text` to `out` and returns its character count, which is
// also that of `text`: counting and transliterating a line in one pass.
std::size_t transliterate_to(std::string_view text, std::string& out);

}  // namespace Cinqlet

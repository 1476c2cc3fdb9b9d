// Arbitrary bytes through the UTF-8 reader and the transliteration: the output is always
// well-formed, keeps the character count, and equals what the letter table and the UTF-8 rule
// predict character by character.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "oracles.hpp"
#include "transliterate.hpp"
#include "utf8.hpp"

namespace {

using namespace CinqletFuzz;

// The letters of TR_DIACRITICS with their ASCII base letter, read with the strict decoder.
std::map<char32_t, char> build_letter_map() {
  // The strict decoder returns a one-byte entry for each byte it rejects, so a damaged table still
  // yields a list, and the loop below finds the bad entry.
  const std::vector<StrictCharacter> letters = strict_characters(Cinqlet::TR_DIACRITICS);
  // TR_ASCII holds one byte per letter, so its size is compared with the number of decoded
  // letters, not with the byte size of TR_DIACRITICS. The equality also keeps TR_ASCII[i] in range
  // below.
  check(letters.size() == Cinqlet::TR_ASCII.size(), "TR_DIACRITICS and TR_ASCII differ in length");
  std::map<char32_t, char> map;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    check(letters[i].well_formed, "TR_DIACRITICS is not well-formed");
    // emplace keeps the first entry if a letter occurs twice.
    map.emplace(letters[i].code_point, Cinqlet::TR_ASCII[i]);
  }
  return map;
}

const std::map<char32_t, char>& letter_map() {
  // Built on the first call and then shared by all later inputs of the run, since the tables do
  // not depend on the input.
  static const std::map<char32_t, char> map = build_letter_map();
  return map;
}

std::string encode(char32_t code_point) {
  std::string out;
  Cinqlet::append_utf8(out, code_point);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<StrictCharacter> characters = strict_characters(input);

  const std::size_t count = Cinqlet::count_characters(input);
  const std::vector<char32_t> decoded = Cinqlet::decode_characters(input);
  check(count == decoded.size(), "count_characters disagrees with decode_characters");
  // Besides comparing the counts, this makes decoded[i] valid for each i of the loop that follows.
  check(count == characters.size(), "count_characters disagrees with the UTF-8 rule");
  for (std::size_t i = 0; i < characters.size(); ++i) {
    // A rejected byte stands for one replacement character. For the bytes C3 41, C3 announces two
    // bytes but 41 is no continuation byte, so C3 becomes U+FFFD alone and 41 is read again as
    // 'A': two characters.
    const char32_t want =
        characters[i].well_formed ? characters[i].code_point : Cinqlet::REPLACEMENT_CHARACTER;
    check(decoded[i] == want, "decode_characters gives another code point");
  }

  const std::string output = Cinqlet::transliterate(input);
  check(is_well_formed(output), "transliterate gives ill-formed UTF-8");
  check(strict_characters(output).size() == count, "transliterate changes the character count");

  std::string expected;
  bool has_diacritic = false;
  std::size_t position = 0;
  for (const StrictCharacter& character : characters) {
    if (!character.well_formed) {
      // U+FFFD in UTF-8: one rejected input byte grows to three output bytes, so sizes in bytes
      // may differ while the character count holds.
      expected += "\xEF\xBF\xBD";
    } else if (const auto letter = letter_map().find(character.code_point);
               letter != letter_map().end()) {
      expected += letter->second;
      has_diacritic = true;
    } else {
      // Copies the input's own bytes instead of encoding the code point, so the expectation does
      // not depend on append_utf8.
      expected.append(input.substr(position, character.size));
    }
    // Advances by the size in the input, whatever was appended, because position indexes input and
    // not expected.
    position += character.size;
  }
  check(output == expected, "transliterate differs from the letter table");
  // Ill-formed input is left out because its rejected bytes are replaced even when no letter is.
  if (is_well_formed(input) && !has_diacritic) {
    check(output == input, "transliterate changes a text with nothing to replace");
  }

  // Encoding the decoded characters again gives back a well-formed text exactly.
  if (is_well_formed(input)) {
    // Only well-formed text can make the round trip: a rejected byte decodes to U+FFFD, which no
    // longer tells which byte it was.
    std::string reencoded;
    for (const char32_t code_point : decoded) reencoded += encode(code_point);
    check(reencoded == input, "append_utf8 does not invert decode_characters");
  }
  return 0;
}

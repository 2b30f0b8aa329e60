// The frontend's sample string bank "FEStrings.loc" (reader:
// frontend/common/base/fe_strings.h): a sparse bank in the seven frontend
// languages holding the ids the frontend's drawing services use:
//   299       a combo box's text while disabled
//   470-478   the tournament event types and their short forms
//   480-482   the career tabs' era labels
//   521-523   the era names
//   610, 611  the colour box's editor title and the custom colour entry
//   60, 800, 809, 810, 2550-2565 and the sample parts' names and
//             descriptions: the garage's and the parts screens'
//             (fe_carscreens_parts.h)
//   700, 701  the yes/no buttons; 807 the offer question (amount, car name,
//             asking price); 813 a refused start; 824 the forfeit question
//   2500-2505 the factory narrators; 3015 the first mission (player's name);
//   3501-3524 the six factory profiles (name, title, age, description)
//   6000-6467 the credits (teams and tools, no person)
//   18164     the end of era's congratulation
//   702, 703  the dialogs' default button labels
//   704, 705  yes and no (the yes/no accessor's items)
//   14, 511   the car lists' class and era bands of the reference car
//   50, 51    the empty owned and used-car lists; 612 no car; 620-627 the
//             stripe packages; 61, 802 the refused purchases; 251 the race
//             number's question; 650 the missing parts; 1040-1045 the car
//             shop's box labels (tools/lib/fe_carscreens_shop.h)
//   1000      the title of the sample "controls" screen
//   1001,1002 the captions of its combo box and colour box
//   1700      money of a million or more: (millions, thousands, units)
//   1701      minus a million or less: (sign, millions, thousands, units)
//   1702      a thousand or more: (thousands, units)
//   1703      minus a thousand or less: (sign, thousands, units)
//   and every other id the frontend's code asks for: 201-207 the key
//   names, 208 a key binding's format, 209-216 the pad axes, 217-219 the
//   hat's, button's and pad's formats,
//   450-452, 560/561, 1505-1511, 1850-1856 the option choices, 570/571
//   the car lists' headings, 580/581 the private chat lines, 603 the
//   key-capture prompt, 812 the update offer, 10327-10331 the CD player
// The money patterns group by each language's separator (English ",",
// French and Swedish " ", the others ".").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct FETextString {
  uint16_t id;
  std::vector<std::string> texts;  // one per language, 0 English ... 6
};
const std::vector<FETextString>& FETextWriter_SampleStrings();
// The sample bank's first-language (English) text of an id; "" when the
// bank has none.
std::string FETextWriter_SampleEnglish(int32_t id);
// A bank of these strings (ids in any order, each with seven texts).
std::vector<uint8_t> FETextWriter_Bank(const std::vector<FETextString>& strings);
bool FETextWriter_WriteSample(const std::string& path);

}  // namespace tools

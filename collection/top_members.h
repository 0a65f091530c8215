#pragma once

#include <string>
#include <string_view>
#include <vector>

// Reads chosen top-level members of one JSON object's text without building
// the object: the quick way through a catalogue of plain track objects.
namespace collection {

// Fills values[i] with the member named names[i] of the object `text`: a
// string decoded, a number or boolean as written ("1999", "4.5", "true"), ""
// for null, nested values and missing members; the last of a repeated name
// wins. False, with `values` unspecified, for any text it does not follow
// plainly (not an object, a name written with escapes, damaged text): the
// caller then reads the element with a full parser.
bool ReadTopMembers(std::string_view text, const std::vector<std::string>& names, std::vector<std::string>& values);

}  // namespace collection

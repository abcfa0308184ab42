// The three-way merge of the window's settings edits into the settings in force.
//
// The merge works on JSON trees of the settings record (numbers kept as written): base is what
// the window started from, mine what it sends, theirs what is in force now. Edits on both sides
// survive; where both changed one value differently, mine wins. Lists whose elements are all
// objects with a text "id" merge record by record; other lists are plain values.
#pragma once

#include "base/error.h"
#include "base/json.h"
#include "settings/settings.h"

namespace glintry::app {

// The settings record as a tree: encoded as JSON and read back with numbers held as text.
Result<json::Value> tree(const settings::Settings& s);

// Merges one value. A null value stands for an absent one.
json::Value merge3(const json::Value& base, const json::Value& mine, const json::Value& theirs);

// Merges lists of records (or absent values) by their "id": records only theirs has come first,
// in theirs' order, then mine's in mine's order.
json::Value mergeIDs(const json::Value& base, const json::Value& mine, const json::Value& theirs);

// The settings that keep both the window's change (base to mine) and what changed in force since
// (base to theirs), decoded into an empty record. The result is not checked.
Result<settings::Settings> merge(const settings::Settings& base, const settings::Settings& mine,
                                 const settings::Settings& theirs);

}  // namespace glintry::app

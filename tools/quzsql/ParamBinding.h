// Parameter values given on the command line (NAME=VALUE) and where they go
// in a statement: the markers of the SQL text found by the driver's own
// scanner, so that a name binds every marker of that name and a number binds
// the n-th unnamed marker. Handing the values to the driver is Session's job.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quz::sql {

struct TParamBinding {
  std::string Name;                  // identifier, or a number for the n-th "?" marker
  std::optional<std::string> Value;  // none: null
};

// "NAME=VALUE" (the value may be empty and may hold "="). Throws EUsageError
// for a missing "=" or a name that is not letters, digits and underscores.
TParamBinding ParseParamBinding(std::string_view text);
// A null binding for NAME, checked like the name above.
TParamBinding NullParamBinding(std::string_view name);

// The markers of a statement in order, as the driver's parameter area finds
// them (the database library's TSQLParams::ParseSQL): the name of each
// ":NAME" marker as written, and an empty text for each "?" (or ":" with no
// name). Quoted text and comments hold no markers, a colon right after a
// digit (array bounds) is none, and nothing after a "begin" keyword is one
// (procedure and trigger bodies keep their variables). Throws EUsageError
// with the scanner's message for a text the driver would refuse before the
// server sees it: a "/*" that is never closed, a marker name too long.
std::vector<std::string> ScanMarkers(std::string_view sql);

// One marker to be set: its 1-based number and the binding for it.
struct TBoundMarker {
  int Number = 0;
  const TParamBinding* Binding = nullptr;
};

// The bindings for every marker of a statement. A named marker takes the
// binding of that name (letter case ignored, as the driver matches names);
// the k-th unnamed marker takes the binding named k. Throws EUsageError
// naming the first marker without a value.
std::vector<TBoundMarker> BindMarkers(const std::vector<std::string>& markers,
                                      const std::vector<TParamBinding>& bindings);

}  // namespace quz::sql

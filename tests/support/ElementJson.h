// Element descriptions for the element tests: JSON text parsed, a base
// element with members replaced or taken out, and the paper they load on.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

#include "label/KPaper.h"

namespace testsupport {

// The value of JSON text; text that does not parse fails the test.
Json::Value ParseJson(const std::string& text);

// base with the members of overrides (object members without the braces)
// set over it and the removed keys taken out.
Json::Value WithMembers(Json::Value base, const std::string& overrides, const std::vector<std::string>& removed = {});

// Paper properties at dpi, everything else as a template leaves it.
vantik::KPaperProps PaperAt(int dpi);

// A path element ("type" 11) over the box x, y, width, height (0.01 mm) whose
// closed track wanders at random (from seed) over its data space of side
// size, each step at most step across and down: a track that crosses itself
// over and over, as hostile templates draw them.
std::string WanderingPathJson(int x, int y, int width, int height, int points, double size, double step,
                              unsigned seed);

}  // namespace testsupport

// Element descriptions for the element tests: JSON text parsed, a base
// element with members replaced or taken out, and the paper they load on.
#pragma once

#include <json/value.h>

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

}  // namespace testsupport

// The words of --help, of the manual page and of the README's option table,
// all made from the parser's own option table, so that none of them can
// name an option the parser does not take, or miss one it takes.
#pragma once

#include <string>
#include <string_view>

namespace varnok::tool {

// The text --help prints, ending in a newline.
[[nodiscard]] std::string HelpText();

// The manual page (roff): `page` with its lines "@SYNOPSIS@", "@OPTIONS@",
// "@ENVIRONMENT@", "@EXIT STATUS@" and "@EXAMPLES@" replaced by those
// sections, and "@PROJECT_VERSION@" by `version`.
[[nodiscard]] std::string ManualPage(std::string_view page, std::string_view version);

// The README's option table (Markdown), ending in a newline.
[[nodiscard]] std::string OptionTable();

}  // namespace varnok::tool

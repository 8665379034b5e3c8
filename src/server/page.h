// Building the server's HTML pages from the embedded page files.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace corvane::server {

// Text for insertion into markup: ampersand, angle brackets and both quote characters become character
// references, so the result is safe as element content and inside a quoted attribute value.
std::string escape_html(std::string_view text);

// An embedded page template with every "{{include NAME}}" marker replaced by the embedded file NAME (the
// theme start-up script, the shared style sheet, the logo mark, page scripts). Throws std::logic_error for a
// marker whose file is not embedded: a build that lacks a page file must not serve a half page.
std::string assemble_page(std::string_view template_name);

// Replaces every occurrence of each placeholder word in one pass: text that a replacement brings in is never
// scanned again, so a value that happens to contain a placeholder word is shown as it is.
std::string fill_placeholders(std::string_view page, const std::map<std::string, std::string>& values);

// The help modal's markup from the shared help sections: per section a level-3 heading, its paragraphs and,
// when it has bullets, one list. Texts are escaped except for the bold, italic and line-break tags they carry.
std::string help_html();

}  // namespace corvane::server

// The main page: GET / serves the embedded page with the account block, the help markup and the version filled in.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/embedded.h"
#include "core/version.h"
#include "pdf/help.h"
#include "server/page.h"
#include "server/routes.h"

namespace corvane::server {

namespace {

// Help texts may carry these tags; they stay markup, everything else is escaped.
constexpr std::string_view kHelpTags[] = {"<b>", "</b>", "<i>", "</i>", "<br>", "<br/>", "<br />"};

// Copies the allowed tags verbatim and escapes everything else. At a '<' each allowed tag is
// tried; otherwise the run up to the next '<' is escaped. For example, "a<b>c<d" becomes "a",
// "<b>", "c", "&lt;d". Tag matching is exact and case-sensitive, so "<B>" is escaped.
std::string help_text_html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    bool tag = false;
    if (text[i] == '<') {
      for (std::string_view t : kHelpTags) {
        if (text.substr(i, t.size()) == t) {
          out.append(t);
          i += t.size();
          tag = true;
          break;
        }
      }
    }
    if (tag) continue;
    // The search starts at i+1 so that a '<' which is not an allowed tag is escaped within this
    // run and the loop still moves forward.
    std::size_t next = text.find('<', i + 1);
    if (next == std::string_view::npos) next = text.size();
    out += escape_html(text.substr(i, next - i));
    i = next;
  }
  return out;
}

const std::string& main_page_template() {
  // Built once on first use and kept for later requests; a missing include therefore throws on the
  // first request to the page.
  static const std::string page = assemble_page("main.html");
  return page;
}

const std::string& main_page_help() {
  static const std::string html = help_html();
  return html;
}

Response main_page(const Request&, const Context&) {
  // The account block belongs to a signed-in session; without one (the plain lookup server) it is empty.
  std::string account;
  // Values are inserted raw, so each must already be markup; the help HTML is escaped by
  // help_html.
  return Response::html(200, fill_placeholders(main_page_template(), {{"__ACCOUNT_HTML__", account},
                                                                      {"__HELP_HTML__", main_page_help()},
                                                                      {"__APP_VERSION__", APP_VERSION}}));
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string assemble_page(std::string_view template_name) {
  static constexpr std::string_view open = "{{include ";
  static constexpr std::string_view close = "}}";
  std::string_view text = embedded::file(template_name);
  // An empty embedded file is treated the same as a missing one.
  if (text.empty()) throw std::logic_error("page file " + std::string(template_name) + " is not embedded");
  std::string out;
  out.reserve(text.size() * 4);
  std::size_t pos = 0;
  while (true) {
    std::size_t start = text.find(open, pos);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find(close, start + open.size());
    if (end == std::string_view::npos) throw std::logic_error("unterminated include in " + std::string(template_name));
    std::string_view name = text.substr(start + open.size(), end - start - open.size());
    std::string_view piece = embedded::file(name);
    if (piece.empty()) throw std::logic_error("page file " + std::string(name) + " is not embedded");
    // Included text is appended without being rescanned, so markers inside an included file are
    // left as they are.
    out.append(text.substr(pos, start - pos));
    out.append(piece);
    pos = end + close.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Only words that begin with "__" can ever be replaced, because keys are tried only at places
// where "__" occurs. Keys are tried in map order, and the first one that matches there is used.
std::string fill_placeholders(std::string_view page, const std::map<std::string, std::string>& values) {
  std::string out;
  out.reserve(page.size() + 4096);
  std::size_t pos = 0;
  while (pos < page.size()) {
    std::size_t next = page.find("__", pos);
    if (next == std::string_view::npos) break;
    bool replaced = false;
    for (const auto& [word, value] : values) {
      if (page.substr(next, word.size()) == word) {
        out.append(page.substr(pos, next - pos));
        out.append(value);
        pos = next + word.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      // An unmatched "__" is copied through its first underscore and the scan resumes one byte
      // later, so in "___X__" a word starting at the second underscore is still found.
      out.append(page.substr(pos, next + 1 - pos));
      pos = next + 1;
    }
  }
  // Appends the text after the last "__", or the whole page when it contains none.
  out.append(page.substr(std::min(pos, page.size())));
  return out;
}

std::string help_html() {
  std::string out;
  for (const pdf::HelpSection& section : pdf::help_sections()) {
    // Sections are joined by newlines, with no leading newline before the first one.
    if (!out.empty()) out += '\n';
    out += "<h3>" + help_text_html(section.heading) + "</h3>";
    for (const std::string& p : section.paragraphs) out += "\n<p>" + help_text_html(p) + "</p>";
    if (!section.bullets.empty()) {
      out += "\n<ul>";
      for (const std::string& b : section.bullets) out += "\n<li>" + help_text_html(b) + "</li>";
      out += "\n</ul>";
    }
  }
  return out;
}

void add_page_routes(RouteList& routes) {
  // Mode::Both keeps the main page in both desktop and server mode.
  routes.push_back({"GET", "/", Mode::Both, main_page});
}

}  // namespace corvane::server

/*
 * Test helpers for PDF tests. Lazily built statics give one sealed incident package per process,
 * made from frames generated with a fixed seed and passed to the agent, along with its
 * verification and decoded report, each built from the one before. A fork-and-exec runner captures
 * the standard output of the pdftotext and pdfinfo tools and throws when a tool fails. Helpers on
 * top of it read page text, a single info field, the page count and each word's page and bounding
 * box. write_bytes writes raw bytes to a file.
 */
#include "fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "agent/agent.h"
#include "records/registry.h"
#include "records/seal.h"
#include "report/report.h"
#include "sim/mock_incident.h"
#include "sim/random.h"

namespace corvane::pdf::test {

const json::Value& staged_package() {
  // The lambda runs once, on first use, and the result is shared by all later calls in the
  // process.
  static const json::Value package = [] {
    // The fixed seed makes the generated frames the same on every run.
    sim::PyRandom rng(42);
    json::Array frames = sim::generate_incident_frames(10.0, rng);
    records::KeyPair keys = records::generate_keypair();
    agent::CorvaneAgent agent(sim::ROBOT_IDENTITY, keys.private_key, "staged-test-key");
    for (const json::Value& f : frames)
      if (auto sealed = agent.ingest_frame(f)) return *sealed;
    if (auto sealed = agent.flush()) return *sealed;
    throw std::runtime_error("the staged incident sealed no package");
  }();
  return package;
}

const json::Value& staged_verification() {
  // Calling this builds the package first if needed; the report below depends on both.
  static const json::Value v = records::full_verification(staged_package());
  return v;
}

const json::Value& staged_report() {
  static const json::Value r = report::decode_report(staged_package(), staged_verification());
  return r;
}

namespace {

// Runs a program with arguments (no shell) and returns its standard output.
std::string run(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  // Child: standard output goes into the pipe, and both pipe ends are closed because the duplicate
  // on descriptor 1 is all it needs.
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execvp searches PATH. _exit(127) is reached only when exec fails, and the parent then sees a
    // nonzero exit.
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent closes its write end so read returns end-of-file once the child exits.
  close(fds[1]);
  std::string out;
  std::array<char, 65536> buf;
  ssize_t n;
  while ((n = read(fds[0], buf.data(), buf.size())) > 0) out.append(buf.data(), static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal or nonzero exit status becomes an exception; standard error is not captured.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("failed: " + argv[0]);
  return out;
}

}  // namespace

std::string run_tool(const std::vector<std::string>& argv) { return run(argv); }

std::string pdf_text(const std::filesystem::path& pdf, bool layout) {
  // The "-" output file sends the text to standard output, where run collects it.
  if (layout) return run({"pdftotext", "-layout", pdf.string(), "-"});
  return run({"pdftotext", pdf.string(), "-"});
}

std::string pdf_page_text(const std::filesystem::path& pdf, int page) {
  std::string p = std::to_string(page);
  // The first and last page are the same, so only that page is extracted.
  return run({"pdftotext", "-f", p, "-l", p, "-layout", pdf.string(), "-"});
}

std::string pdf_info(const std::filesystem::path& pdf, const std::string& field) {
  std::string info = run({"pdfinfo", pdf.string()});
  // The field must start a line, either the first line or one after a newline, so a field whose
  // name only ends with the given text is not matched.
  std::size_t at = info.find("\n" + field + ":");
  if (info.rfind(field + ":", 0) == 0) at = 0;
  else if (at == std::string::npos) return "";
  else at += 1;
  std::size_t colon = info.find(':', at);
  std::size_t end = info.find('\n', colon);
  // Takes the text between the colon and the end of the line; for "Pages:    3" the leading spaces
  // are trimmed, leaving "3".
  std::string value = info.substr(colon + 1, end - colon - 1);
  std::size_t first = value.find_first_not_of(' ');
  return first == std::string::npos ? "" : value.substr(first);
}

// std::stoi throws when the field is missing and pdf_info returns an empty string.
int pdf_pages(const std::filesystem::path& pdf) { return std::stoi(pdf_info(pdf, "Pages")); }

std::vector<Word> pdf_words(const std::filesystem::path& pdf) {
  std::string html = run({"pdftotext", "-bbox", pdf.string(), "-"});
  std::vector<Word> out;
  int page = 0;
  // Reads the number after name=" inside a word tag; stod stops at the closing quote.
  auto attr = [](const std::string& tag, const std::string& name) {
    std::size_t at = tag.find(name + "=\"");
    return std::stod(tag.substr(at + name.size() + 2));
  };
  std::size_t pos = 0;
  while (true) {
    std::size_t p = html.find("<page ", pos), w = html.find("<word ", pos);
    if (w == std::string::npos) break;
    // A page tag before the next word starts a new page, so the first page's words get page 1.
    if (p != std::string::npos && p < w) {
      ++page;
      pos = p + 6;
      continue;
    }
    std::size_t close = html.find('>', w), end = html.find("</word>", close);
    std::string tag = html.substr(w, close - w);
    std::string text = html.substr(close + 1, end - close - 1);
    // &amp; is decoded last, so "&amp;lt;" becomes "&lt;" and not "<".
    for (auto [ent, ch] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}}) {
      for (std::size_t at = text.find(ent); at != std::string::npos; at = text.find(ent, at + 1))
        text.replace(at, std::string(ent).size(), ch);
    }
    out.push_back({page, attr(tag, "xMin"), attr(tag, "yMin"), attr(tag, "xMax"), attr(tag, "yMax"), text});
    pos = end;
  }
  return out;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode writes the bytes without newline translation.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace corvane::pdf::test

/*
 * Builds what is needed to start a program on Windows. It quotes each argument so a child's parser
 * returns it unchanged, and assembles the full command line. It also lists the candidate files for
 * a program name. WindowsCommandLine calls QuoteWindowsArgument for each argument.
 * WindowsProgramCandidates walks PATH and uses the local helpers to skip folders that depend on
 * the current folder and to add the extensions. No state is shared; all results come from the
 * inputs.
 */
#include "opsys/wincommand.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/case.h"

namespace lumo::opsys {
namespace {

// An empty argument needs quotes, or it would vanish from the line altogether.
bool needsQuotes(std::string_view arg) {
  return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  // Compares only the last suffix.size() characters, ignoring ASCII case, so both ".EXE" and
  // ".exe" match.
  return text.size() >= suffix.size() &&
         text::EqualAsciiFold(text.substr(text.size() - suffix.size()), suffix);
}

// "C:\x", "C:/x", "\\server\share" and "//server/share"; a folder such as "C:x" or "\x"
// still depends on the current folder of a drive.
bool isAbsoluteFolder(std::string_view folder) {
  // Example: "C:x" has ':' but a third character that is not a separator, so it is false. "\x"
  // fails the second check. "C:" is too short for the first check and fails the second.
  auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
  if (folder.size() >= 3 &&
      ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'))) {
    return folder[1] == ':' && isSeparator(folder[2]);
  }
  return folder.size() >= 2 && isSeparator(folder[0]) && isSeparator(folder[1]);
}

void addWithExtensions(std::vector<std::string>& out, const std::string& file) {
  // Only .exe and .com are ever produced or kept, so names such as "x.bat" become "x.bat.com" and
  // "x.bat.exe".
  if (endsWithNoCase(file, ".exe") || endsWithNoCase(file, ".com")) {
    out.push_back(file);
    return;
  }
  // The .com form comes before .exe, which sets the order candidates are tried in.
  out.push_back(file + ".com");
  out.push_back(file + ".exe");
}

}  // namespace

std::string QuoteWindowsArgument(std::string_view arg) {
  if (!needsQuotes(arg)) {
    return std::string(arg);
  }
  std::string out = "\"";
  // Backslashes are held back because their count only matters once the next character is known.
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Each backslash before a quote is doubled, and the quote itself escaped.
      out.append(2 * backslashes + 1, '\\');
    } else {
      // Backslashes not followed by a quote are written as they are.
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote are doubled, or they would escape it.
  out.append(2 * backslashes, '\\');
  out += '"';
  return out;
}

std::expected<std::string, Error> WindowsCommandLine(std::string_view program,
                                                     const std::vector<std::string>& args) {
  if (program.find('\0') != std::string_view::npos) {
    return std::unexpected(Error{"program name holds a NUL character"});
  }
  if (program.find('"') != std::string_view::npos) {
    return std::unexpected(Error{"program name holds a double quote"});
  }
  // The program name is quoted only for a blank or tab, with no escapes. A double quote is refused
  // above because it could not be written here.
  bool quoted = program.empty() || program.find_first_of(" \t") != std::string_view::npos;
  std::string line;
  if (quoted) {
    line += '"';
  }
  line += program;
  if (quoted) {
    line += '"';
  }
  for (const std::string& arg : args) {
    // The first argument that holds a NUL fails the whole line; nothing partial is returned.
    if (arg.find('\0') != std::string::npos) {
      return std::unexpected(Error{"argument holds a NUL character"});
    }
    line += ' ';
    line += QuoteWindowsArgument(arg);
  }
  return line;
}

std::vector<std::string> WindowsProgramCandidates(std::string_view program, std::string_view path) {
  std::vector<std::string> out;
  if (program.empty()) {
    return out;
  }
  // Any separator or drive colon makes the name a path, so PATH is not searched. "bin/p.exe"
  // counts as a path even though it is relative.
  if (program.find_first_of("\\/:") != std::string_view::npos) {
    addWithExtensions(out, std::string(program));
    return out;
  }
  size_t begin = 0;
  // Uses <= so the empty piece after a trailing ';' is visited too. An empty PATH yields one empty
  // folder, which is then skipped.
  while (begin <= path.size()) {
    size_t end = path.find(';', begin);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    std::string_view folder = path.substr(begin, end - begin);
    begin = end + 1;
    // Quotes are stripped only when they enclose the whole entry.
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    // Empty, "." and drive-relative entries such as "C:rel" are dropped.
    if (!isAbsoluteFolder(folder)) {
      continue;
    }
    std::string file(folder);
    // back() is safe here because any absolute folder holds at least two characters. A folder
    // already ending in a separator gets no extra backslash.
    if (file.back() != '\\' && file.back() != '/') {
      file += '\\';
    }
    file += program;
    addWithExtensions(out, file);
  }
  return out;
}

}  // namespace lumo::opsys

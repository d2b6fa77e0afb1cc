#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt for the Windows cross build: the license of exactly
what lumo.exe contains, each part with its version, taken from what the build used
(never retyped):

  - curl, simdjson, fmt, utf8proc: the license files kept from the very sources the
    libraries were built from (<prefix>/share/licenses/<library>/, scripts/windows-deps),
    their versions from the headers and CMake package files the build used;
  - libgcc and libstdc++ (GCC, linked statically): the GCC Runtime Library Exception
    as the compiler's Debian package carries it, and the GNU GPL version 3 it refers to;
  - the MinGW-w64 runtime and winpthreads (linked statically): the parts of the
    MinGW-w64 package's copyright file that cover the C runtime (mingw-w64-crt) and
    winpthreads, with the license texts they name, and nothing of its headers or tools.

    notices.py --compiler x86_64-w64-mingw32-g++-posix --prefix DIR [--prefix DIR...]
               --output THIRD-PARTY-NOTICES.txt

Ends with status 1, naming what is missing, when any text or version cannot be found.
"""

import argparse
import os
import re
import subprocess
import sys

RULE = "-" * 78
GPL3 = "/usr/share/common-licenses/GPL-3"


class Missing(Exception):
    pass


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        raise Missing("%s (%s)" % (path, e.strerror)) from None


def first_match(pattern, path):
    match = re.search(pattern, read(path), re.MULTILINE)
    if not match:
        raise Missing("no version in %s" % path)
    return match


def find(prefixes, *parts):
    for prefix in prefixes:
        path = os.path.join(prefix, *parts)
        if os.path.exists(path):
            return path
    raise Missing(os.path.join("<prefix>", *parts))


# library: how its version is read from what the build used.
VERSIONS = {
    "curl": lambda p: first_match(r'^#define LIBCURL_VERSION "([^"]+)"',
                                  find(p, "include", "curl", "curlver.h")).group(1),
    "simdjson": lambda p: first_match(
        r'^set\(PACKAGE_VERSION "([^"]+)"\)',
        find(p, "lib", "cmake", "simdjson", "simdjson-config-version.cmake")).group(1),
    "fmt": lambda p: first_match(
        r'^set\(PACKAGE_VERSION "([^"]+)"\)',
        find(p, "lib", "cmake", "fmt", "fmt-config-version.cmake")).group(1),
    "utf8proc": lambda p: ".".join(
        first_match(r"^#define UTF8PROC_VERSION_%s (\d+)" % part,
                    find(p, "include", "utf8proc.h")).group(1)
        for part in ("MAJOR", "MINOR", "PATCH")),
}


def debian_package(path):
    """(package, version) of the Debian package that holds `path`."""
    real = os.path.realpath(path)
    try:
        found = subprocess.run(["dpkg-query", "-S", real], capture_output=True, text=True,
                               check=True).stdout
        package = re.match(r"([^:, ]+)", found).group(1)
        version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                                 capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError, AttributeError):
        raise Missing("the Debian package of %s" % real) from None
    return package, version


def runtime_archive(compiler, name):
    try:
        path = subprocess.run([compiler, "-print-file-name=%s" % name], capture_output=True,
                              text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        path = ""
    if not os.path.isabs(path) or not os.path.exists(path):
        raise Missing("the runtime's %s" % name)
    return path


def gcc_exception(copyright_path):
    """The GCC Runtime Library Exception, as the compiler's copyright file gives it:
    from its title to the next file list ("libquadmath/*.[hc]:")."""
    text = read(copyright_path)
    start = text.find("GCC RUNTIME LIBRARY EXCEPTION")
    if start < 0:
        raise Missing("the GCC Runtime Library Exception in %s" % copyright_path)
    end = re.compile(r"^\S+:\s*$", re.MULTILINE).search(text, start)
    body = text[start:end.start() if end else len(text)].rstrip() + "\n"
    if "Version 3.1" not in body or "Eligible Compilation Process" not in body:
        raise Missing("the whole GCC Runtime Library Exception in %s" % copyright_path)
    return body


def dep5_paragraphs(text):
    return [p for p in re.split(r"\n\s*\n", text) if p.strip()]


def dep5_field(paragraph, name):
    """A field's first line and its continuation lines, or None."""
    match = re.search(r"^%s:[ \t]*(.*(?:\n[ \t].*)*)" % name, paragraph, re.MULTILINE)
    return match.group(1) if match else None


def plain(paragraph):
    """A copyright-file paragraph as plain text: continuation lines unindented by one
    blank, the "." lines as empty lines."""
    lines = []
    for line in paragraph.split("\n"):
        if line.startswith(" "):
            line = line[1:]
            if line.strip() == ".":
                line = ""
        lines.append(line)
    return "\n".join(lines).rstrip() + "\n"


def mingw_runtime(copyright_path):
    """The parts of the MinGW-w64 copyright file that cover what a static program
    links: the whole project's license (Files: *), the C runtime (mingw-w64-crt/) and
    winpthreads (its library, not its tests), then the license texts they name."""
    paragraphs = dep5_paragraphs(read(copyright_path))
    kept, names = [], []
    for paragraph in paragraphs:
        files = dep5_field(paragraph, "Files")
        if files is None:
            continue
        patterns = files.split()
        linked = [f for f in patterns
                  if f == "*" or f.startswith("mingw-w64-crt/") or
                  (f.startswith("mingw-w64-libraries/winpthreads/") and
                   not f.startswith("mingw-w64-libraries/winpthreads/tests"))]
        if not linked:
            continue
        license = dep5_field(paragraph, "License").split("\n")[0].strip()
        shown = ["Files: " + linked[0]] + ["       " + f for f in linked[1:]]
        shown += [line for line in paragraph.split("\n")[len(files.split("\n")):]]
        kept.append(plain("\n".join(shown)))
        for name in re.split(r"\s+(?:and|or)\s+", license):
            if name and name not in names:
                names.append(name)
    if not kept:
        raise Missing("the MinGW-w64 runtime's parts in %s" % copyright_path)
    # Stand-alone license paragraphs ("License: NAME" and its text) that are named.
    for paragraph in paragraphs:
        if dep5_field(paragraph, "Files") is not None:
            continue
        license = dep5_field(paragraph, "License")
        if license is not None and license.split("\n")[0].strip() in names:
            kept.append(plain(paragraph))
    return "\n".join(kept)


def gather(compiler, prefixes):
    """[(title, text)] in the order they are printed."""
    entries = []
    for library, version_of in VERSIONS.items():
        version = version_of(prefixes)
        folder = find(prefixes, "share", "licenses", library)
        names = sorted(os.listdir(folder))
        if not names:
            raise Missing("the license of %s in %s" % (library, folder))
        for name in names:
            entries.append(("%s %s (%s, from its sources)" % (library, version, name),
                            read(os.path.join(folder, name))))

    gcc_package, gcc_version = debian_package(runtime_archive(compiler, "libstdc++.a"))
    libgcc_package, _ = debian_package(runtime_archive(compiler, "libgcc.a"))
    title = ("libgcc and libstdc++ %s (GCC; Debian package %s %s)"
             % (gcc_version.split("-")[0], gcc_package, gcc_version))
    entries.append((title, "Licensed under the GNU General Public License version 3 with the "
                    "GCC Runtime Library\nException, version 3.1. The exception follows; "
                    "the license after it.\n\n"
                    + gcc_exception("/usr/share/doc/%s/copyright" % libgcc_package)))
    entries.append(("GNU General Public License version 3, which the GCC Runtime Library "
                    "Exception refers to", read(GPL3)))

    mingw_package, mingw_version = debian_package(runtime_archive(compiler, "libmingwex.a"))
    pthread_package, _ = debian_package(runtime_archive(compiler, "libwinpthread.a"))
    packages = [mingw_package] + ([pthread_package] if pthread_package != mingw_package else [])
    for package in packages:
        _, version = debian_package(runtime_archive(
            compiler, "libmingwex.a" if package == mingw_package else "libwinpthread.a"))
        entries.append(("MinGW-w64 runtime and winpthreads %s (Debian package %s %s)"
                        % (version.split("-")[0], package, version),
                        mingw_runtime("/usr/share/doc/%s/copyright" % package)))
    return entries


def write(entries, output):
    text = ["Third-party software in Lumo\n", "============================\n", "\n",
            "Lumo is MIT-licensed (see LICENSE.txt). lumo.exe contains code of the\n",
            "libraries below, linked statically; each one's license text follows, as it\n",
            "came with the library's sources or package.\n"]
    text.append("\nContents:\n")
    text += ["  - %s\n" % title for title, _ in entries]
    for title, body in entries:
        text.append("\n\n%s\n%s\n%s\n\n%s" % (RULE, title, RULE, body))
        if not body.endswith("\n"):
            text.append("\n")
    with open(output + ".tmp", "w", encoding="utf-8") as f:
        f.write("".join(text))
    os.replace(output + ".tmp", output)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--prefix", action="append", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args(argv)
    try:
        entries = gather(args.compiler, args.prefix)
    except Missing as e:
        sys.stderr.write("notices: no license text or version found for %s\n" % e)
        return 1
    write(entries, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Tests of the version text the build gives (cmake/version.cmake), in a small git
repository made for the test:

    python3 tests/version_test.py --source . [--cmake cmake] [--git git]

A clean checkout gives "<version>+g<commit>", the same every time; a tracked file
changed and not committed gives "<version>+g<commit>.dirty"; an untracked file changes
nothing; outside git the version is the bare project version.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = None
CMAKE = "cmake"
GIT = "git"


class Version(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="lumo-version-")
        self.addCleanup(scratch.cleanup)
        self.checkout = os.path.join(scratch.name, "checkout")
        self.out = os.path.join(scratch.name, "out")
        os.makedirs(self.checkout)
        self.env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", HOME=scratch.name,
                        GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.org",
                        GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.org")

    def git(self, *args):
        return subprocess.run([GIT, *args], cwd=self.checkout, env=self.env, check=True,
                              capture_output=True, text=True).stdout.strip()

    def version(self, git=GIT):
        subprocess.run([CMAKE, "-DLUMO_VERSION=0.3.0", "-DGIT_EXECUTABLE=%s" % git,
                        "-DSOURCE_DIR=%s" % self.checkout,
                        "-DTEMPLATE_DIR=%s" % os.path.join(SOURCE, "version"),
                        "-DOUTPUT_DIR=%s" % self.out,
                        "-P", os.path.join(SOURCE, "cmake", "version.cmake")],
                       check=True, capture_output=True)
        with open(os.path.join(self.out, "version.txt")) as f:
            return f.read()

    def write(self, name, text):
        with open(os.path.join(self.checkout, name), "w") as f:
            f.write(text)

    def test_clean_changed_and_untracked(self):
        self.git("init", "-q")
        self.write("lumo.cc", "int main() {}\n")
        self.git("add", "lumo.cc")
        self.git("commit", "-q", "-m", "first")
        commit = self.git("rev-parse", "--short=7", "HEAD")
        clean = "0.3.0+g%s\n" % commit
        self.assertEqual(self.version(), clean)
        # A file git does not track is no change to the program.
        self.write("notes.txt", "mine\n")
        self.assertEqual(self.version(), clean)
        # A changed tracked file marks the version, staged or not.
        self.write("lumo.cc", "int main() { return 1; }\n")
        self.assertEqual(self.version(), "0.3.0+g%s.dirty\n" % commit)
        self.git("add", "lumo.cc")
        self.assertEqual(self.version(), "0.3.0+g%s.dirty\n" % commit)
        # Committed, the tree is clean again, and its version is the new commit's.
        self.git("commit", "-q", "-m", "second")
        self.assertEqual(self.version(), "0.3.0+g%s\n" % self.git("rev-parse", "--short=7", "HEAD"))
        # A deleted tracked file is a change too.
        os.remove(os.path.join(self.checkout, "lumo.cc"))
        self.assertTrue(self.version().endswith(".dirty\n"))

    def test_outside_git_the_bare_version(self):
        self.write("lumo.cc", "int main() {}\n")
        self.assertEqual(self.version(), "0.3.0\n")
        self.assertEqual(self.version(git=""), "0.3.0\n")


if __name__ == "__main__":
    argv = list(sys.argv)
    for option in ("--source", "--cmake", "--git"):
        if option in argv:
            i = argv.index(option)
            value = argv[i + 1]
            del argv[i:i + 2]
            if option == "--source":
                SOURCE = os.path.abspath(value)
            elif option == "--cmake":
                CMAKE = value
            else:
                GIT = value
    if SOURCE is None or shutil.which(GIT) is None:
        sys.exit("usage: version_test.py --source SOURCE_DIR [--cmake CMAKE] [--git GIT]")
    unittest.main(argv=argv, verbosity=2)

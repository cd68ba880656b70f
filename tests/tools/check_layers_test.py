#!/usr/bin/env python3
"""The layer rows of cmake/layers.txt hold: tools/check-layers.py over scratch trees refuses every
include that the rows do not hold, and the configure-time check of cmake/ondrel.cmake over a scratch
project every such link. Both run with the tree's own rows."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(TOP, "tools", "check-layers.py")
LAYERS = os.path.join(TOP, "cmake", "layers.txt")
ONDREL_CMAKE = os.path.join(TOP, "cmake", "ondrel.cmake")


def layer_rows():
    """name -> [used] of the tree's rows, read as plainly as the file is written."""
    rows = {}
    with open(LAYERS, encoding="utf-8") as f:
        for text in f:
            text = text.split("#", 1)[0].strip()
            if text:
                name, uses = text.split("->")
                rows[name.strip()] = [u.strip() for u in uses.split(",") if u.strip()]
    return rows


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


def is_file_row(name):
    return os.path.isfile(os.path.join(TOP, name))


def product_folders():
    return {n: u for n, u in layer_rows().items() if not n.startswith("tests/") and not is_file_row(n)}


def readme_diagram(rows):
    lines = [f"{name} -> {', '.join(uses) if uses else '(nothing)'}" for name, uses in rows.items()]
    return "# T\n\n### Which folder may use which\n\n```\n" + "\n".join(lines) + "\n```\n"


def run_check(files, layers=None):
    """tools/check-layers.py over a scratch tree of the given files and rows (default: the tree's own
    rows, with every folder and file they name): its exit code and output."""
    root = tempfile.mkdtemp(prefix="layers-test.")
    try:
        if layers is None:
            with open(LAYERS, encoding="utf-8") as f:
                layers = f.read()
            for name in layer_rows():
                if is_file_row(name):
                    write(root, name, "")
                else:
                    os.makedirs(os.path.join(root, name), exist_ok=True)
        write(root, "cmake/layers.txt", layers)
        for path, text in files.items():
            write(root, path, text)
        run = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return run.returncode, run.stdout
    finally:
        shutil.rmtree(root)


HAS = "but cmake/layers.txt has: "
# (what the case shows, file, its text, the one finding expected or None for a clean check)
INCLUDE_CASES = [
    ("a folder includes its own headers and those of its row", "trust/a.cpp",
     '#include "trust/b.h"\n#include "util/c.h"\n#include <openssl/sha.h>\n', None),
    ("trust/ includes machineid/: the edge cut when the machine seam moved to util/", "trust/a.cpp",
     '#include <string>\n#include "machineid/machine_id.h"\n',
     'trust/a.cpp:2: #include "machineid/machine_id.h" (machineid/), ' + HAS + "trust -> util"),
    ("a header that only includes counts as much as a source", "trust/a.h",
     '#include "machineid/machine_env.h"\n', 'trust/a.h:1: #include "machineid/machine_env.h"'),
    ("a path relative to the including file", "trust/a.cpp", '#include "../machineid/machine_id.h"\n',
     'trust/a.cpp:1: #include "../machineid/machine_id.h" (machineid/)'),
    ("an include in angle brackets through the project's include folder", "trust/a.cpp",
     "#include <machineid/machine_id.h>\n", "trust/a.cpp:1: #include <machineid/machine_id.h> (machineid/)"),
    ("a resource script's template", "trust/version.rc.in", '#include "machineid/machine_id.h"\n',
     "trust/version.rc.in:1:"),
    ("stats/ includes trust/", "stats/a.cpp", '#include "trust/verify_types.h"\n',
     HAS + "stats -> machineid, util"),
    ("install/ includes stats/", "install/a.cpp", '#include "stats/http_url.h"\n',
     HAS + "install -> trust, util"),
    ("ui/ includes trust/", "ui/a.cpp", '#include "trust/verify_types.h"\n',
     HAS + "ui -> ui/kit, install, util"),
    ("machineid/ includes ui/kit/", "machineid/a.cpp", '#include "ui/kit/theme.h"\n',
     "(ui/kit/), " + HAS + "machineid -> util"),
    ("ui/kit/ is a folder of its own: it does not use ui/", "ui/kit/a.cpp", '#include "ui/setup_wnd_win.h"\n',
     "(ui/), " + HAS + "ui/kit -> util"),
    ("ui/ uses ui/kit/", "ui/a.cpp", '#include "ui/kit/theme.h"\n#include "ui/b.h"\n', None),
    ("app/ reaches trust/ through install/ only: not a direct use", "app/a.cpp",
     '#include "trust/trust_answers_win.h"\n', 'app/a.cpp:1: #include "trust/trust_answers_win.h" (trust/)'),
    ("the setup's entry file has a row of its own with trust/", "app/wwinmain_win.cpp",
     '#include "app/setup_app.h"\n#include "trust/trust_answers_win.h"\n#include "util/logger.h"\n', None),
    ("the setup's entry file uses no more than its row", "app/wwinmain_win.cpp",
     '#include "stats/http_url.h"\n', HAS + "app/wwinmain_win.cpp -> app, trust, util"),
    ("util/ uses nothing", "util/a.cpp", '#include "util/b.h"\n#include "trust/digest.h"\n',
     'util/a.cpp:2: #include "trust/digest.h" (trust/), ' + HAS + "util -> "),
    ("a product folder includes no test helper", "install/a.cpp", '#include "tests/common/first_line.h"\n',
     "(tests/common/), " + HAS + "install -> trust, util"),
    ("a test includes what its folder's row reaches, the shared helpers and its own files",
     "tests/trust/t.cpp",
     '#include "trust/a.h"\n#include "util/b.h"\n#include "tests/common/c.h"\n#include "tests/trust/d.h"\n',
     None),
    ("a test includes nothing its row does not reach", "tests/trust/t.cpp",
     '#include "machineid/machine_id.h"\n',
     'tests/trust/t.cpp:1: #include "machineid/machine_id.h" (machineid/), ' + HAS + "tests/trust -> trust"),
    ("a test includes no other test folder's files", "tests/trust/t.cpp", '#include "tests/stats/x.h"\n',
     "(tests/stats/)"),
    ("the engine's tests run the real application object", "tests/install/t.cpp",
     '#include "app/setup_app.h"\n', None),
    ("other tests do not", "tests/stats/t.cpp", '#include "app/setup_app.h"\n',
     "(app/), " + HAS + "tests/stats"),
    ("the shared helpers stay within their row", "tests/common/h.h", '#include "install/setup_host.h"\n',
     "(install/), " + HAS + "tests/common"),
    ("a file under no row includes no folder that has one", "tools/x.cpp", '#include "util/logger.h"\n',
     'tools/x.cpp:1: #include "util/logger.h" (util/), but tools/ has no row in cmake/layers.txt'),
    ("a build tree is not read", "build/x/gen.cpp", '#include "machineid/machine_id.h"\n', None),
]


class IncludeCheck(unittest.TestCase):
    def test_includes(self):
        for what, path, text, finding in INCLUDE_CASES:
            with self.subTest(what):
                files = {path: text}
                if path.startswith("build/"):
                    files["build/x/CMakeCache.txt"] = ""
                rc, out = run_check(files)
                if finding is None:
                    self.assertEqual(rc, 0, out)
                else:
                    self.assertEqual(rc, 1, out)
                    self.assertIn(finding, out)
                    self.assertEqual(len(out.splitlines()), 1, out)


GOOD_ROWS = "top -> mid, low\nmid -> low  # a remark\nlow ->\n"
FOLDERS = {"top/.keep": "", "mid/.keep": "", "low/.keep": ""}
# (what the case shows, cmake/layers.txt, the finding expected)
ROW_CASES = [
    ("a line that is no row", GOOD_ROWS + "mid low\n",
     'cmake/layers.txt:4: not a row "name -> used, ...": mid low'),
    ("a row that names a folder without a row", GOOD_ROWS.replace("mid -> low", "mid -> lwo"),
     "cmake/layers.txt:2: mid -> lwo: lwo is not a folder with a row"),
    ("a folder written twice", GOOD_ROWS + "low -> mid\n",
     "cmake/layers.txt:4: low has a row already (line 3)"),
    ("rows that go round", GOOD_ROWS.replace("low ->", "low -> top"),
     "the rows go round: top -> mid -> low -> top"),
    ("a row that names itself", GOOD_ROWS.replace("low ->", "low -> low"),
     "cmake/layers.txt:3: low names itself"),
    ("a row of a folder the tree lacks", GOOD_ROWS + "gone -> low\n",
     "cmake/layers.txt:4: gone: no such folder or file"),
]


class RowCheck(unittest.TestCase):
    def test_good_rows_pass(self):
        files = dict(FOLDERS, **{"top/a.cpp": '#include "mid/b.h"\n#include "low/c.h"\n'})
        rc, out = run_check(files, GOOD_ROWS)
        self.assertEqual(rc, 0, out)

    def test_bad_rows(self):
        for what, layers, finding in ROW_CASES:
            with self.subTest(what):
                rc, out = run_check(FOLDERS, layers)
                self.assertEqual(rc, 1, out)
                self.assertIn(finding, out)


class ReadmeCheck(unittest.TestCase):
    def test_the_tree_s_own_readme_draws_the_rows(self):
        with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
            rc, out = run_check({"README.md": f.read()})
        self.assertEqual(rc, 0, out)

    def test_diagrams(self):
        rows = product_folders()
        moved = dict(rows, trust=["machineid", "util"])
        fewer = {n: u for n, u in rows.items() if n != "stats"}
        remark = readme_diagram(rows).replace("install, util\n", "install, util   (a remark)\n", 1)
        cases = [
            ("the rows with remarks in brackets", remark, None),
            ("a row that says otherwise", readme_diagram(moved),
             "the diagram has trust -> machineid, util, but cmake/layers.txt has: trust -> util"),
            ("a row missing", readme_diagram(fewer), "the diagram has no row for stats"),
            ("a row of more", readme_diagram(dict(rows, extra=["util"])), "the diagram has a row for extra"),
            ("no diagram", "# T\n\nText.\n", 'no diagram under "Which folder may use which"'),
        ]
        for what, readme, finding in cases:
            with self.subTest(what):
                rc, out = run_check({"README.md": readme})
                if finding is None:
                    self.assertEqual(rc, 0, out)
                else:
                    self.assertEqual(rc, 1, out)
                    self.assertIn(finding, out)


def cmake_folder_lists():
    """Each product folder's CMakeLists.txt linking the neutral library of every folder of its row."""
    lists = {}
    for name, uses in product_folders().items():
        libs = " ".join(f"ondrel_{u.replace('/', '_')}_core" for u in uses)
        own = f"NAME {name.replace('/', '_')} " if "/" in name else ""
        exclude = "".join(f"EXCLUDE {os.path.basename(n)} " for n in layer_rows()
                          if is_file_row(n) and os.path.dirname(n) == name)
        lists[f"{name}/CMakeLists.txt"] = f"ondrel_folder({own}{exclude}CORE_LIBS {libs})\n"
        lists[f"{name}/a.cpp"] = ""
    for name, uses in layer_rows().items():
        if is_file_row(name):
            libs = " ".join(f"ondrel_{u.replace('/', '_')}_core" for u in uses)
            lists[os.path.dirname(name) + "/CMakeLists.txt"] += (
                f"add_executable(scratch_program {os.path.basename(name)})\n"
                f"target_link_libraries(scratch_program PRIVATE {libs})\n")
            lists[name] = "int main() { return 0; }\n"
    return lists


def link(lib, *deps, kind="PUBLIC"):
    return f"target_link_libraries({lib} {kind} {' '.join(deps)})"


# (what the case shows, folder, lines added to its CMakeLists.txt, the refusal expected)
LINK_CASES = [
    ("trust -> machineid, the edge cut when the machine seam moved to util/", "trust",
     link("ondrel_trust_core", "ondrel_machineid_core"),
     "ondrel_trust_core links ondrel_machineid_core (machineid/), " + HAS + "trust -> util"),
    ("a private link", "trust", link("ondrel_trust_core", "ondrel_machineid_core", kind="PRIVATE"),
     "ondrel_trust_core links ondrel_machineid_core (machineid/)"),
    ("a link passed on to the library's users only", "trust",
     link("ondrel_trust_core", "ondrel_machineid_core", kind="INTERFACE"),
     "ondrel_trust_core links ondrel_machineid_core (machineid/)"),
    ("stats -> trust", "stats", link("ondrel_stats_core", "ondrel_trust_core"),
     "ondrel_stats_core links ondrel_trust_core (trust/), " + HAS + "stats -> machineid, util"),
    ("install -> stats", "install", link("ondrel_install_core", "ondrel_stats_core"),
     "ondrel_install_core links ondrel_stats_core (stats/)"),
    ("ui -> trust", "ui", link("ondrel_ui_core", "ondrel_trust_core"),
     "ondrel_ui_core links ondrel_trust_core (trust/)"),
    ("machineid -> ui/kit", "machineid", link("ondrel_machineid_core", "ondrel_ui_kit_core"),
     "ondrel_machineid_core links ondrel_ui_kit_core (ui/kit/), " + HAS + "machineid -> util"),
    ("app reaches trust through install only", "app", link("ondrel_app_core", "ondrel_trust_core"),
     "ondrel_app_core links ondrel_trust_core (trust/), " + HAS + "app -> ui, ui/kit, install, stats, util"),
    ("the program of the entry file with a row of its own links no more than that row", "app",
     link("scratch_program", "ondrel_stats_core", kind="PRIVATE"),
     "scratch_program links ondrel_stats_core (stats/), " + HAS + "app/wwinmain_win.cpp -> app, trust, util"),
    ("another program of the folder has the folder's row", "app",
     "add_executable(scratch_tool a.cpp)\n" + link("scratch_tool", "ondrel_trust_core", kind="PRIVATE"),
     "scratch_tool links ondrel_trust_core (trust/), " + HAS + "app -> "),
    ("a platform-neutral library links no Win32 one", "util",
     "ondrel_library(ondrel_util SOURCES a.cpp)\n"
     "set_property(GLOBAL APPEND PROPERTY ONDREL_LIBRARIES ondrel_util)\n"
     + link("ondrel_util_core", "ondrel_util"),
     "ondrel_util_core links ondrel_util: a platform-neutral library links only platform-neutral ones"),
    ("a folder without a row", "extra", "ondrel_folder(CORE_LIBS ondrel_util_core)",
     "extra/: the folder has no row in cmake/layers.txt"),
]


class LinkCheck(unittest.TestCase):
    """A scratch project of the product's folders on cmake/ondrel.cmake: one neutral library per
    folder linking those of its row, and a program of the entry file with a row of its own."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="layers-cmake.")
        cls.source = os.path.join(cls.scratch, "src")
        cls.build = os.path.join(cls.scratch, "build")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def configure(self, folder=None, lines=""):
        shutil.rmtree(self.source, ignore_errors=True)
        files = cmake_folder_lists()
        folders = list(product_folders())
        if folder is not None:
            key = f"{folder}/CMakeLists.txt"
            files[key] = files.get(key, "") + lines + "\n"
            files.setdefault(f"{folder}/a.cpp", "")
            if folder not in folders:
                folders.append(folder)
        files["CMakeLists.txt"] = (
            "cmake_minimum_required(VERSION 3.20)\nproject(LayerScratch LANGUAGES CXX)\n"
            "add_library(ondrel_settings INTERFACE)\n"
            f"include({ONDREL_CMAKE})\n"
            f"foreach(dir {' '.join(folders)})\n  add_subdirectory(${{dir}})\nendforeach()\n"
            "ondrel_check_layers()\n")
        for path, text in files.items():
            write(self.source, path, text)
        command = [os.environ.get("CMAKE", "cmake"), "-S", self.source, "-B", self.build, "-Wno-dev"]
        if shutil.which("ninja") and not os.path.exists(os.path.join(self.build, "CMakeCache.txt")):
            command += ["-G", "Ninja"]
        run = subprocess.run(command, capture_output=True, text=True)
        return run.returncode, run.stdout + run.stderr

    def test_every_link_the_rows_hold_passes(self):
        rc, out = self.configure()
        self.assertEqual(rc, 0, out)

    def test_links_the_rows_do_not_hold(self):
        for what, folder, lines, refusal in LINK_CASES:
            with self.subTest(what):
                rc, out = self.configure(folder, lines)
                self.assertNotEqual(rc, 0, out)
                self.assertIn("Links the layer rows do not hold", out)
                self.assertIn(refusal, out)

    def test_every_refused_link_is_named(self):
        rc, out = self.configure("trust", link("ondrel_trust_core", "ondrel_machineid_core", "ondrel_stats_core"))
        self.assertNotEqual(rc, 0, out)
        self.assertIn("ondrel_trust_core links ondrel_machineid_core", out)
        self.assertIn("ondrel_trust_core links ondrel_stats_core", out)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Checks every include of the tree against the layer rows of cmake/layers.txt.

    tools/check-layers.py [--root DIR]      (default: the tree this script is in)

Fails, with one line per finding, on:
  - a row of cmake/layers.txt that is not "name -> used, ...", names no folder or file of the tree,
    names itself or a folder that has no row, or is written twice; rows of folders that go round;
  - an #include "folder/..." (or <folder/...>, or a path relative to the including file) of a folder
    that the including file's row does not hold. A file of a folder may include its own folder and
    the folders of its row (of its own row, when the file has one); a file of a test folder
    (tests/<name>) its own folder, tests/common, the folders of its row and all that those reach; a
    file under no row no folder that has one;
  - a diagram under "Which folder may use which" in README.md that says otherwise than the rows of
    the product's folders.
Build trees (folders holding CMakeCache.txt) and hidden folders are not read. cmake/ondrel.cmake
holds the libraries' links to the same rows at configure time.
"""
import argparse
import os
import re
import sys

LAYERS = "cmake/layers.txt"
README = "README.md"
DIAGRAM_HEADING = re.compile(r"^#+\s+Which folder may use which\s*$")
TESTS = "tests/"
COMMON = "tests/common"
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inc", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
ROW = re.compile(r"^(\S+)\s*->(.*)$")


def show(name, uses):
    return f"{name} -> {', '.join(uses)}"


def parse_row(text):
    """(name, [used...]) of one row's text without its comment, or None when it is no row."""
    match = ROW.match(text)
    if not match:
        return None
    uses = [u.strip() for u in match.group(2).split(",")]
    return match.group(1), [u for u in uses if u]


class Rows:
    """The rows of cmake/layers.txt: which folder, or file, uses which folders."""

    def __init__(self, root):
        self.root = root
        self.uses = {}  # name -> list of used folders
        self.line = {}  # name -> line number in the file
        self.problems = []
        path = os.path.join(root, LAYERS)
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except OSError as e:
            self.problems.append(f"{LAYERS}: cannot be read ({e.strerror})")
            return
        for number, text in enumerate(lines, 1):
            text = text.split("#", 1)[0].strip()
            if not text:
                continue
            row = parse_row(text)
            if row is None or ";" in text:
                self.problems.append(f'{LAYERS}:{number}: not a row "name -> used, ...": {text}')
                continue
            name, uses = row
            if name in self.uses:
                self.problems.append(f"{LAYERS}:{number}: {name} has a row already (line {self.line[name]})")
                continue
            self.uses[name] = uses
            self.line[name] = number
        self._check()

    def is_file_row(self, name):
        return os.path.isfile(os.path.join(self.root, name))

    def is_test_row(self, name):
        return name.startswith(TESTS)

    def product_folders(self):
        """The rows of the product's folders: neither a file nor under tests/."""
        return {n: u for n, u in self.uses.items() if not self.is_file_row(n) and not self.is_test_row(n)}

    def _check(self):
        folders = self.product_folders()
        for name, uses in self.uses.items():
            where = f"{LAYERS}:{self.line[name]}"
            if not os.path.exists(os.path.join(self.root, name)):
                self.problems.append(f"{where}: {name}: no such folder or file")
            if self.is_file_row(name) and self.folder_of(name) not in folders:
                self.problems.append(f"{where}: {name}: its folder has no row")
            for used in uses:
                if used == name:
                    self.problems.append(f"{where}: {name} names itself")
                elif used not in folders:
                    self.problems.append(f"{where}: {name} -> {used}: {used} is not a folder with a row")
        cycle = self._cycle(folders)
        if cycle:
            self.problems.append(f"{LAYERS}: the rows go round: {' -> '.join(cycle)}")

    @staticmethod
    def _cycle(folders):
        """One path through the folders' rows that comes back to its start, or None."""
        done, path = set(), []

        def visit(name):
            if name in path:
                return path[path.index(name):] + [name]
            if name in done or name not in folders:
                return None
            path.append(name)
            for used in folders[name]:
                found = visit(used)
                if found:
                    return found
            path.pop()
            done.add(name)
            return None

        for name in folders:
            found = visit(name)
            if found:
                return found
        return None

    def folder_of(self, path):
        """The longest folder row (product or test) that holds the path, or None."""
        best = None
        for name in self.uses:
            if self.is_file_row(name):
                continue
            if (path == name or path.startswith(name + "/")) and (best is None or len(name) > len(best)):
                best = name
        return best

    def row_of(self, path):
        """The row that governs a file of the tree: its own when it has one, else its folder's."""
        return path if path in self.uses else self.folder_of(path)

    def reach(self, names):
        """The folders named and all that they use through the folders' rows."""
        folders = self.product_folders()
        seen, todo = set(), list(names)
        while todo:
            name = todo.pop()
            if name not in seen:
                seen.add(name)
                todo.extend(folders.get(name, []))
        return seen

    def may_include(self, row, target):
        """Whether a file governed by <row> may include a file of the folder <target>."""
        if target is None:
            return True
        if row is None:
            return False
        own = self.folder_of(row) if self.is_file_row(row) else row
        if target == own:
            return True
        if self.is_test_row(row):
            return target == COMMON or target in self.reach(self.uses[row])
        return target in self.uses[row]


def source_files(root):
    """The C, C++ and resource sources of the tree (their templates *.in too), as relative paths."""
    for dirpath, dirnames, filenames in os.walk(root):
        if os.path.exists(os.path.join(dirpath, "CMakeCache.txt")):
            dirnames[:] = []
            continue
        dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
        for name in sorted(filenames):
            base = name[:-3] if name.endswith(".in") else name
            if base.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def included_path(root, path, quote, written):
    """The tree-relative path an include names, or None for one outside the tree. "..." is looked
    for beside the including file first, then from the top of the tree (the project's include
    folder); a file that exists in neither place is taken from the top, or beside the including file
    when the path would lead out of the tree from the top ("../folder/x.h")."""
    def inside(p):
        p = os.path.normpath(p).replace(os.sep, "/")
        return None if os.path.isabs(p) or p == ".." or p.startswith("../") else p

    beside = inside(os.path.join(os.path.dirname(path), written)) if quote == '"' else None
    if beside and os.path.exists(os.path.join(root, beside)):
        return beside
    return inside(written) or beside


def check_includes(root, rows):
    problems, files, includes = [], 0, 0
    for path in source_files(root):
        files += 1
        row = rows.row_of(path)
        try:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        except OSError as e:
            problems.append(f"{path}: cannot be read ({e.strerror})")
            continue
        for number, text in enumerate(lines, 1):
            match = INCLUDE.match(text)
            if not match:
                continue
            target_path = included_path(root, path, match.group(1), match.group(2))
            target = rows.folder_of(target_path) if target_path else None
            if target is None:
                continue
            includes += 1
            if rows.may_include(row, target):
                continue
            close = ">" if match.group(1) == "<" else '"'
            written = match.group(1) + match.group(2) + close
            if row is None:
                why = f"{path.split('/')[0]}/ has no row in {LAYERS}"
            else:
                why = f"{LAYERS} has: {show(row, rows.uses[row])}"
            problems.append(f"{path}:{number}: #include {written} ({target}/), but {why}")
    return problems, files, includes


def check_readme(root, rows):
    """The README's diagram against the rows of the product's folders."""
    path = os.path.join(root, README)
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = next((i for i, t in enumerate(lines) if DIAGRAM_HEADING.match(t)), None)
    fence = None
    if start is not None:
        fence = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("```")), None)
    if fence is None:
        return [f'{README}: no diagram under "Which folder may use which"']
    drawn, problems = {}, []
    for i in range(fence + 1, len(lines)):
        text = lines[i].strip()
        if text.startswith("```"):
            break
        if not text:
            continue
        row = parse_row(re.sub(r"\s*\(.*\)\s*$", "", text))  # a trailing "(...)" is a remark
        if row is None:
            problems.append(f'{README}:{i + 1}: not a row "name -> used, ...": {text}')
            continue
        drawn[row[0]] = (i + 1, row[1])
    folders = rows.product_folders()
    for name, uses in folders.items():
        if name not in drawn:
            problems.append(f"{README}: the diagram has no row for {name} ({LAYERS} has: {show(name, uses)})")
        elif set(drawn[name][1]) != set(uses):
            number, drawn_uses = drawn[name]
            problems.append(f"{README}:{number}: the diagram has {show(name, drawn_uses)}, "
                            f"but {LAYERS} has: {show(name, uses)}")
    for name, (number, _) in drawn.items():
        if name not in folders:
            problems.append(f"{README}:{number}: the diagram has a row for {name}, which {LAYERS} has not")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    root = parser.parse_args().root
    rows = Rows(root)
    problems = list(rows.problems)
    if not rows.uses and not problems:
        problems.append(f"{LAYERS}: no rows")
    files = includes = 0
    if rows.uses:
        found, files, includes = check_includes(root, rows)
        problems += found + check_readme(root, rows)
    for line in problems:
        print(line)
    if problems:
        print(f"layers: {len(problems)} finding(s); {LAYERS} says which folder may use which",
              file=sys.stderr)
        return 1
    print(f"layers: {files} files, {includes} includes of the tree's folders, all as {LAYERS} holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Adds deb-src entries for the Debian archive entries of apt's sources (used by install-packages.sh).

  tools/apt-deb-src.py

The dependencies are built from Debian source packages (tools/build-deps.sh), so apt needs a deb-src
entry beside each deb entry of the Debian archive. Those deb entries may be written in the deb822
form (/etc/apt/sources.list.d/debian.sources of container images), in the one-line form
(/etc/apt/sources.list written by Debian's installer), or both. apt itself says which entries it
reads and which release each comes from (`apt-get indextargets`); an entry counts as the Debian
archive when its release file names the origin "Debian". Each such entry without a deb-src
counterpart is copied in its own form, with its options (Signed-By must match between the deb and
the deb-src entry of a release, or apt refuses every source), and only its type changed, into

  <sources.list.d>/ondrel-deb-src.sources   copies of deb822 stanzas
  <sources.list.d>/ondrel-deb-src.list      copies of one-line entries

Every path comes from apt's configuration, so APT_CONFIG can point the whole run at a scratch copy.
The new files are checked by apt in a scratch view of the sources first, then each is moved into
place with one rename; on any failure nothing is changed. An empty list is never written.

When apt already has a deb-src for every Debian release and component, from any file, nothing is
written.

Exit status: 0 nothing to change, 3 files written (apt-get update is due), 1 failure.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

OURS = ("ondrel-deb-src.sources", "ondrel-deb-src.list")
CHANGED = 3


class Failure(Exception):
    pass


def apt_config(name, kind):
    out = subprocess.run(["apt-config", "shell", "V", name + "/" + kind], check=True,
                         capture_output=True, text=True).stdout
    value = shlex.split(out.partition("=")[2]) if "=" in out else []
    if not value:
        raise Failure("apt-config has no %s" % name)
    return value[0]


def apt_index_targets(parts, fields, *options):
    """Rows of `apt-get indextargets` (fields tab-separated) with sources.list.d = parts."""
    cmd = ["apt-get", "-o", "Dir::Etc::sourceparts=" + parts, "indextargets", "--format", "\t".join(fields)]
    result = subprocess.run(cmd + list(options), capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure("apt cannot read its sources:\n" + result.stderr.strip())
    return [tuple(line.split("\t")) for line in result.stdout.splitlines() if line.count("\t") == len(fields) - 1]


def source_targets(parts):
    """(uri, release, component) of every deb-src target apt is configured with."""
    rows = apt_index_targets(parts, ("$(REPO_URI)", "$(RELEASE)", "$(COMPONENT)"), "--no-release-info",
                             "Target-Of: deb-src")
    return set(rows)


def debian_deb_targets(parts):
    """(uri, release, component, entry) of the deb targets whose release file names the origin Debian.

    Only targets whose release file apt holds (after an apt-get update) carry their origin."""
    rows = apt_index_targets(parts, ("$(REPO_URI)", "$(RELEASE)", "$(COMPONENT)", "$(SOURCESENTRY)", "$(ORIGIN)"),
                             "Target-Of: deb", "Identifier: Packages")
    return [r[:4] for r in rows if r[4] == "Debian" and not r[0].startswith("cdrom:")]


def split_entry(entry):
    path, _, number = entry.rpartition(":")
    return path, int(number)


def deb822_stanzas(text):
    """The stanzas of a deb822 file, numbered from 1 as apt numbers them (comment-only ones skipped)."""
    stanzas, current = [], []
    for line in text.splitlines():
        if line.strip() == "":
            if any(not l.startswith("#") for l in current):
                stanzas.append(current)
            current = []
        else:
            current.append(line)
    if any(not l.startswith("#") for l in current):
        stanzas.append(current)
    return stanzas


def deb822_as_source(lines):
    out, skipping = [], False
    for line in lines:
        if line.startswith("#"):
            continue
        if skipping and line[:1] in (" ", "\t"):
            continue
        skipping = False
        name = line.partition(":")[0].strip().lower()
        if name == "types":
            out.append("Types: deb-src")
        elif name == "architectures":
            skipping = True  # binary architectures mean nothing to a source entry
        else:
            out.append(line)
    return out


def one_line_as_source(line):
    # '#' outside the option brackets starts a comment.
    depth, cut = 0, len(line)
    for i, c in enumerate(line):
        if c == "[":
            depth += 1
        elif c == "]":
            depth = max(0, depth - 1)
        elif c == "#" and depth == 0:
            cut = i
            break
    words = line[:cut].strip().split(None, 1)
    if len(words) != 2 or words[0] != "deb":
        raise Failure("unexpected one-line entry: %r" % line)
    return "deb-src " + words[1]


def render(entries, view, parts):
    """The two files' texts for the given source entries (paths as apt saw them in view)."""
    stanzas, lines = [], []
    for entry in entries:
        path, number = split_entry(entry)
        shown = os.path.join(parts, os.path.basename(path)) if os.path.dirname(path) == view.rstrip("/") else path
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if path.endswith(".sources"):
            found = deb822_stanzas(text)
            if not 1 <= number <= len(found):
                raise Failure("%s has no stanza %d" % (shown, number))
            stanzas.append("# From %s, stanza %d\n%s\n" % (shown, number, "\n".join(deb822_as_source(found[number - 1]))))
        else:
            all_lines = text.splitlines()
            if not 1 <= number <= len(all_lines):
                raise Failure("%s has no line %d" % (shown, number))
            lines.append("# From %s, line %d\n%s\n" % (shown, number, one_line_as_source(all_lines[number - 1])))
    head = ("# Source packages of the Debian archive, for tools/build-deps.sh: written by\n"
            "# tools/install-packages.sh from the deb entries named below.\n")
    return {OURS[0]: head + "\n" + "\n".join(stanzas) if stanzas else None,
            OURS[1]: head + "\n" + "\n".join(lines) if lines else None}


def read_or_none(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None


def covered_already(parts):
    """True when apt, reading the sources as they are, has a deb-src for every Debian target."""
    try:
        debian = {t[:3] for t in debian_deb_targets(parts)}
        have_src = source_targets(parts)
    except Failure:
        return False  # apt refuses the sources as they are: our own files are written anew
    return bool(debian) and debian <= have_src


def main():
    parts = apt_config("Dir::Etc::sourceparts", "d").rstrip("/")
    if not os.path.isdir(parts):
        raise Failure("no folder %s" % parts)
    if covered_already(parts):
        for name in OURS:
            path = os.path.join(parts, name)
            if os.path.exists(path) and os.path.getsize(path) == 0:
                os.unlink(path)  # an empty leftover
        return 0
    # A scratch folder beside sources.list.d (so on the same file system, for the renames) that
    # apt does not read: the sources without our own files, then with the new ones.
    work = tempfile.mkdtemp(prefix=".ondrel-deb-src.", dir=os.path.dirname(parts))
    try:
        view = os.path.join(work, "view")
        os.mkdir(view)
        for name in sorted(os.listdir(parts)):
            if name not in OURS and name.endswith((".list", ".sources")):
                shutil.copy2(os.path.join(parts, name), view)

        have_src = source_targets(view)
        debian = debian_deb_targets(view)
        if not debian:
            raise Failure("no deb entry of the Debian archive among apt's sources (or apt-get update has not run)")
        # The fewest entries that give every Debian release and component a deb-src, in apt's order.
        entries, covered = [], set(have_src)
        for uri, release, component, entry in debian:
            if (uri, release, component) in covered:
                continue
            entries.append(entry)
            covered.update(t[:3] for t in debian if t[3] == entry)
        wanted = {t[:3] for t in debian}

        texts = render(entries, view, parts)
        if all(read_or_none(os.path.join(parts, n)) == texts[n] for n in OURS):
            return 0

        for name, text in texts.items():
            if text is not None:
                with open(os.path.join(view, name), "w", encoding="utf-8") as f:
                    f.write(text)
        now = source_targets(view)
        if not wanted <= now:
            missing = sorted(wanted - now)
            raise Failure("the new deb-src entries do not cover %s" % ", ".join(" ".join(m) for m in missing))

        for name, text in texts.items():
            target = os.path.join(parts, name)
            if text is None:
                if os.path.exists(target):
                    os.unlink(target)
                continue
            staged = os.path.join(work, name)
            with open(staged, "w", encoding="utf-8") as f:
                f.write(text)
                f.flush()
                os.fsync(f.fileno())
            os.chmod(staged, 0o644)
            os.replace(staged, target)
            print("apt-deb-src: wrote %s" % target)
        return CHANGED
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (Failure, OSError, subprocess.CalledProcessError) as e:
        print("apt-deb-src: %s" % e, file=sys.stderr)
        sys.exit(1)

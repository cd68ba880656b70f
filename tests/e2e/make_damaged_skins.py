#!/usr/bin/env python3
"""Makes skin archives that the setup cannot build its window from, for the damaged-skin test.

  make_damaged_skins.py SKIN_ZIP OUT_DIR

OUT_DIR/layout_cut.zip is the skin with SetupWnd.xml cut off in its middle (the layout does not parse).
"""
import os
import sys
import zipfile

LAYOUT = "resources/themes/default/SetupWnd/SetupWnd.xml"


def main(skin, out):
    os.makedirs(out, exist_ok=True)
    with zipfile.ZipFile(skin) as src, zipfile.ZipFile(os.path.join(out, "layout_cut.zip"), "w",
                                                       zipfile.ZIP_DEFLATED) as dst:
        names = src.namelist()
        if LAYOUT not in names:
            raise SystemExit("no %s in %s" % (LAYOUT, skin))
        for name in names:
            data = src.read(name)
            if name == LAYOUT:
                data = data[:len(data) // 2]
            dst.writestr(name, data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

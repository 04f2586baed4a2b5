#!/usr/bin/python3
"""Cuts the Pretendard Regular and SemiBold fonts down to the characters the
application draws and writes them to src/resources/fonts.

Usage: subset_fonts.py PACKAGE_DIR OUT_DIR
PACKAGE_DIR is the unpacked npm package "pretendard" (its "package" folder).

The subset is a modified version under the SIL Open Font License, and
"Pretendard" is a Reserved Font Name, so the subset carries a family name of
its own; copyright and licence stay as they are.
"""
import pathlib
import shutil
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# Basic Latin, Latin-1, Latin Extended-A (names with accents), general
# punctuation (with "…"), currency signs and arrows (with "→").
UNICODES = "U+0020-007E,U+00A0-00FF,U+0100-017F,U+2000-206F,U+20A0-20BF,U+2190-21FF"
FAMILY = "Zuviver Sans"
WEIGHTS = {"Regular": "PretendardRegular.otf", "SemiBold": "PretendardSemiBold.otf"}


def rename(font: TTFont) -> None:
    ps_family = FAMILY.replace(" ", "")
    for record in font["name"].names:
        if record.nameID in (1, 4, 16, 18, 21):
            record.string = str(record).replace("Pretendard", FAMILY)
        elif record.nameID in (3, 6, 20):
            record.string = str(record).replace("Pretendard", ps_family)
    cff = font["CFF "].cff
    cff.fontNames = [name.replace("Pretendard", ps_family) for name in cff.fontNames]
    top = cff.topDictIndex[0]
    top.FamilyName = top.FamilyName.replace("Pretendard", FAMILY)
    top.FullName = top.FullName.replace("Pretendard", FAMILY)


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    package = pathlib.Path(sys.argv[1])
    out = pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)

    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.glyph_names = False

    for style, target in WEIGHTS.items():
        font = TTFont(package / "dist/public/static" / f"Pretendard-{style}.otf")
        subsetter = subset.Subsetter(options)
        subsetter.populate(unicodes=subset.parse_unicodes(UNICODES))
        subsetter.subset(font)
        rename(font)
        font.save(out / target)
        print(f"{target}: {(out / target).stat().st_size} bytes")

    shutil.copyfile(package / "dist/LICENSE.txt", out / "OFL.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())

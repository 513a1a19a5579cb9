#!/usr/bin/env python3
"""Makes the GIF files of ToolGifsTest with encoders other than ours (giflib's gifbuild and
gifsicle, Debian packages giflib-tools and gifsicle) and writes them into ToolGifs.h as byte
arrays, so the test needs neither tool. Run it from this folder after changing a picture."""
import os
import subprocess
import tempfile

COLOURS = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (255, 0, 255),
           (0, 255, 255), (255, 255, 255)]
KEYS = "abcdefgh"
W, H, FRAMES = 16, 12, 4


def square_frame(i):
    """Frame i: a yellow ground with a 5 x 4 red square moving right and down, and a corner
    pixel whose colour changes with the frame (green, blue, yellow, magenta)."""
    rows = []
    for y in range(H):
        row = ""
        for x in range(W):
            if i * 3 <= x < i * 3 + 5 and i * 2 <= y < i * 2 + 4:
                row += KEYS[1]
            elif (x, y) == (W - 1, H - 1):
                row += KEYS[2 + i]
            else:
                row += KEYS[4]
        rows.append(row)
    return rows


def animation_spec():
    lines = [f"screen width {W}", f"screen height {H}", "screen colors 8", "screen map"]
    lines += [f"\trgb {r} {g} {b} is {k}" for (r, g, b), k in zip(COLOURS, KEYS)]
    lines += ["end", "netscape loop 0"]
    for i in range(FRAMES):
        lines += ["graphics control", "\tdisposal mode 1", f"\tdelay {10 * (i + 1)}", "end",
                  "image", "image left 0", "image top 0", f"image bits {W} by {H}"]
        lines += square_frame(i)
    return "\n".join(lines) + "\n"


def big_spec():
    """64 x 48 pixels of a 200-colour pattern, enough for 12-bit codes and clear codes."""
    w, h, n = 64, 48, 200
    lines = [f"screen width {w}", f"screen height {h}", "screen colors 256", "screen map"]
    lines += [f"\trgb {i} {(i * 37) % 256} {255 - i}" for i in range(n)]
    lines += ["end", "image", f"image bits {w} by {h} hex"]
    for y in range(h):
        lines.append("".join(f"{((x * x + 3 * y * y + x * y) // 7) % n:02x}"
                                    for x in range(w)))
    return "\n".join(lines) + "\n"


def gifbuild(spec):
    return subprocess.run(["gifbuild"], input=spec.encode(), capture_output=True,
                          check=True).stdout


def gifsicle(data, *args):
    return subprocess.run(["gifsicle", *args], input=data, capture_output=True,
                          check=True).stdout


def array(name, data):
    lines = [", ".join(f"0x{b:02x}" for b in data[i:i + 16]) for i in range(0, len(data), 16)]
    return (f"inline const std::vector<uint8_t> {name} = {{\n    " + ",\n    ".join(lines) +
            "};\n")


def main():
    plain = gifbuild(animation_spec())
    files = {
        "kPlainAnimation": plain,
        # Frames cut to what changes, with transparent pixels where nothing changes.
        "kOptimizedAnimation": gifsicle(plain, "-O2"),
        "kInterlacedAnimation": gifsicle(plain, "-i"),
        "kBigPicture": gifbuild(big_spec()),
    }
    out = ["#pragma once",
           "// Made by tests/media/data/make_tool_gifs.py with giflib's gifbuild and gifsicle:",
           "// GIF files from other encoders. Generated: do not edit.",
           "", "#include <cstdint>", "#include <vector>", "", "namespace zavrik::test {", "",
           "// clang-format off"]
    for name, data in files.items():
        out.append(array(name, data))
    out += ["// clang-format on", "", "}  // namespace zavrik::test", ""]
    with open(os.path.join(os.path.dirname(__file__), "..", "ToolGifs.h"), "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()

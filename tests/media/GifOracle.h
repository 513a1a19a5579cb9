#pragma once
// What the GIF and BMP comparisons and the GIF benchmark share: a corpus of pictures made
// at run time with ImageMagick, giflib's reading of a GIF composed the way this program
// composes frames (a frame is drawn over the run of kept frames before it; only disposal
// 2 takes a frame away), and a walk over a GIF's blocks that tells where each frame ends.
// Header-only, so that the benchmark can use it without the test support library.

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace zavrik::test {

// A program of that name may be something else (a stand-in that only says it is missing).
inline bool IsImageMagick(const std::string& program) {
    const std::string command = "'" + program + "' -version 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return false;
    }
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    return read && std::strncmp(line, "Version: ImageMagick", 20) == 0;
}

// "magick" (ImageMagick 7) or "convert" (6), whichever is on the path; empty without.
inline std::string ImageMagickTool() {
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "";
    for (const char* name : {"magick", "convert"}) {
        size_t start = 0;
        while (start <= paths.size()) {
            const size_t end = std::min(paths.find(':', start), paths.size());
            const std::filesystem::path candidate =
                std::filesystem::path(paths.substr(start, end - start)) / name;
            std::error_code error;
            if (end > start && std::filesystem::is_regular_file(candidate, error) &&
                ::access(candidate.c_str(), X_OK) == 0 && IsImageMagick(candidate.string())) {
                return candidate.string();
            }
            start = end + 1;
        }
    }
    return {};
}

// Runs the tool with arguments (already quoted for the shell) inside folder; true when
// it succeeded. The arguments are fixed by the tests, never taken from outside.
inline bool RunImageMagick(const std::string& tool, const std::string& folder,
                           const std::string& arguments) {
    const std::string command =
        "cd '" + folder + "' && '" + tool + "' " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct CorpusGif {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The GIFs ImageMagick makes for the comparisons, each showing some of: every palette size
// from 4 to 256 (code sizes 2 to 8), interlacing, transparency, local palettes, disposals
// 0 to 3, delay 0, frames placed inside the screen, GIF87a. Empty when a run failed.
inline std::vector<CorpusGif> MakeGifCorpus(const std::string& tool, const std::string& folder) {
    struct Recipe {
        const char* name;
        std::string arguments;
    };
    std::vector<Recipe> recipes;
    static const std::string kPalettes[] = {"4", "8", "16", "32", "64", "128", "256"};
    for (const std::string& colours : kPalettes) {
        recipes.push_back({"plasma", "-seed 7 -size 33x17 plasma: +dither -colors " + colours});
    }
    recipes.push_back({"interlaced", "-size 48x35 gradient:red-blue -interlace GIF"});
    recipes.push_back({"interlaced-small", "-size 5x3 gradient:white-black -interlace GIF"});
    recipes.push_back({"transparent",
                       "-size 30x20 xc:none -fill red -draw 'circle 15,10 15,2' -fill blue "
                       "-draw 'rectangle 2,2 8,8'"});
    recipes.push_back({
        "gif87a",
        "-size 20x12 xc:red -fill blue -draw 'rectangle 2,2 10,8'",
    });
    recipes.push_back(
        {"disposals",
         "-delay 0 -dispose None -size 40x30 xc:yellow "
         "-dispose Background \\( -size 10x8 xc:red -repage 40x30+3+4 \\) "
         "-delay 7 -dispose Previous \\( -size 12x6 gradient:green-blue -repage 40x30+20+10 \\) "
         "-dispose Undefined \\( -size 8x8 xc:none -fill purple -draw 'circle 4,4 4,1' "
         "-repage 40x30+25+2 \\) "
         "-dispose None \\( -size 5x5 xc:cyan -repage 40x30+1+20 \\) "
         "-dispose Background \\( -seed 3 -size 16x16 plasma: -colors 32 -repage 40x30+12+7 \\) "
         "\\( -size 9x9 xc:none -fill orange -draw 'rectangle 1,1 7,7' -repage 40x30+2+2 \\) "
         "-loop 0"});
    recipes.push_back(
        {"local-palettes",
         "-delay 25 -dispose None -seed 1 -size 32x24 plasma: -colors 64 "
         "-seed 2 -size 32x24 plasma: -colors 16 "
         "-dispose Background \\( -seed 4 -size 20x10 plasma: -colors 128 -repage 32x24+6+7 \\) "
         "-dispose Previous -seed 5 -size 32x24 plasma: -colors 8 -interlace GIF"});
    recipes.push_back(
        {"animation",
         "-delay 10 -dispose None -seed 11 -size 96x72 plasma: -seed 12 -size 96x72 plasma: "
         "-seed 13 -size 96x72 plasma: -seed 14 -size 96x72 plasma: "
         "-dispose Background -seed 15 -size 96x72 plasma: -seed 16 -size 96x72 plasma: "
         "-loop 0"});
    std::vector<CorpusGif> corpus;
    for (size_t i = 0; i < recipes.size(); ++i) {
        const std::string name = std::to_string(i) + "-" + recipes[i].name + ".gif";
        const std::string format = std::strcmp(recipes[i].name, "gif87a") == 0 ? "GIF87:" : "";
        if (!RunImageMagick(tool, folder, recipes[i].arguments + " '" + format + name + "'")) {
            return {};
        }
        corpus.push_back({name, ReadBytes(folder + "/" + name)});
        if (corpus.back().bytes.empty()) {
            return {};
        }
    }
    return corpus;
}

// giflib's reading, composed by this program's rule: frame i over the kept frames before
// it, on a screen filled with `paper` where no frame has a pixel.
struct OracleFrame {
    std::vector<platform::Color> screen;  // width x height
    uint16_t delay = 0;                   // milliseconds, as this program shows the frame
    bool keep = true;
};

struct OracleGif {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<OracleFrame> frames;
};

inline int ReadFromMemory(GifFileType* gif, GifByteType* into, int length) {
    auto* source = static_cast<std::pair<const uint8_t*, size_t>*>(gif->UserData);
    const size_t take = std::min(static_cast<size_t>(length), source->second);
    std::memcpy(into, source->first, take);
    source->first += take;
    source->second -= take;
    return static_cast<int>(take);
}

inline OracleGif GiflibCompose(const std::vector<uint8_t>& bytes, platform::Color paper) {
    OracleGif out;
    std::pair<const uint8_t*, size_t> source{bytes.data(), bytes.size()};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, &ReadFromMemory, &error);
    if (!gif) {
        return out;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return out;
    }
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    const auto area = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
    std::vector<platform::Color> screen(area, paper);
    bool previousKept = false;
    uint16_t delay = 1000;  // carried over to frames without a control block
    bool keep = true;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        int transparent = NO_TRANSPARENT_COLOR;
        if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
            delay = control.DelayTime == 0 ? 1000 : static_cast<uint16_t>(control.DelayTime * 10);
            keep = control.DisposalMode != DISPOSE_BACKGROUND;
            transparent = control.TransparentColor;
        }
        if (!previousKept) {
            std::fill(screen.begin(), screen.end(), paper);
        }
        const ColorMapObject* map =
            image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const int sx = d.Left + x, sy = d.Top + y;
                const int index =
                    image.RasterBits[static_cast<size_t>(y) * static_cast<size_t>(d.Width) +
                                     static_cast<size_t>(x)];
                if (sx >= out.width || sy >= out.height || index == transparent) {
                    continue;
                }
                platform::Color colour =
                    platform::Rgb(static_cast<uint8_t>(index), static_cast<uint8_t>(index),
                                  static_cast<uint8_t>(index));
                if (map) {
                    colour = index < map->ColorCount
                                 ? platform::Rgb(map->Colors[index].Red, map->Colors[index].Green,
                                                 map->Colors[index].Blue)
                                 : platform::Rgb(0, 0, 0);
                }
                screen[static_cast<size_t>(sy) * static_cast<size_t>(out.width) +
                       static_cast<size_t>(sx)] = colour;
            }
        }
        out.frames.push_back({screen, delay, keep});
        previousKept = keep;
    }
    DGifCloseFile(gif, &error);
    out.ok = true;
    return out;
}

// Where each frame of a well-formed GIF ends (one past its image data's terminator), with
// its LZW code size and whether it has its own palette.
struct GifLayout {
    std::vector<size_t> frameEnds;
    std::vector<int> codeSizes;
    std::vector<bool> localPalettes;
    std::vector<bool> interlaced;
};

inline GifLayout WalkGif(const std::vector<uint8_t>& b) {
    GifLayout layout;
    size_t at = 13;
    if (b.size() < at) {
        return layout;
    }
    if (b[10] & 0x80) {
        at += 3u << ((b[10] & 7) + 1);
    }
    const auto skipBlocks = [&] {
        while (at < b.size() && b[at] != 0) {
            at += 1u + b[at];
        }
        ++at;
    };
    while (at < b.size()) {
        const uint8_t introducer = b[at++];
        if (introducer == 0x21) {
            ++at;
            skipBlocks();
        } else if (introducer == 0x2C) {
            if (at + 9 > b.size()) {
                break;
            }
            const uint8_t packed = b[at + 8];
            at += 9;
            if (packed & 0x80) {
                at += 3u << ((packed & 7) + 1);
            }
            layout.localPalettes.push_back((packed & 0x80) != 0);
            layout.interlaced.push_back((packed & 0x40) != 0);
            layout.codeSizes.push_back(at < b.size() ? b[at] : 0);
            ++at;
            skipBlocks();
            layout.frameEnds.push_back(at);
        } else if (introducer == 0x3B) {
            break;
        }
    }
    return layout;
}

}  // namespace zavrik::test

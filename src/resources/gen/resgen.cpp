// Writes the module's generated Windows resources into a folder: the property list, the
// about box's picture, the contour pictures and the dialog's artwork. It runs on the build machine and is compiled from the same tables the
// module itself compiles in, so resources and code can't disagree.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/gen/dialog_art.h"
#include "render/contour_bitmap.h"
#include "resources/resource_ids.h"
#include "resources/resources.h"

namespace {

bool WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xFFFF), Put16(v, x >> 16); }

// A 24-bit bottom-up BMP of an RGB image given top row first.
std::vector<uint8_t> Bmp24(int w, int h, const std::vector<float>& rgb) {
    int row = (w * 3 + 3) & ~3;
    std::vector<uint8_t> v;
    v.push_back('B'), v.push_back('M');
    Put32(v, uint32_t(54 + row * h)), Put32(v, 0), Put32(v, 54);
    Put32(v, 40), Put32(v, uint32_t(w)), Put32(v, uint32_t(h)), Put16(v, 1), Put16(v, 24);
    Put32(v, 0), Put32(v, uint32_t(row * h)), Put32(v, 2835), Put32(v, 2835), Put32(v, 0), Put32(v, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x)
            for (int c = 2; c >= 0; --c) {
                float f = rgb[(size_t(y) * w + x) * 3 + c];
                v.push_back(uint8_t(std::lround(std::fmin(std::fmax(f, 0.0f), 1.0f) * 255)));
            }
        for (int p = w * 3; p < row; ++p) v.push_back(0);
    }
    return v;
}

// The about box's banner: the product's name in bevelled gold letters, lit from the top left.
std::vector<uint8_t> AboutPicture() {
    static const char* const glyphs[] = {
        "01110100011000110001101011001001101",  // Q
        "10001100011000110001100011000101110",  // U
        "01110001000010000100001000010001110",  // I
        "10000100001000010000100001000011111",  // L
        "10000100001000010000100001000011111",  // L
        "11110100011000111110100011000111110",  // B
        "11111100001000011110100001000011111",  // E
        "10001100011100110101100111000110001",  // N
        "11100100101000110001100011001011100",  // D
    };
    const int w = 321, h = 117, cell = 5, letters = 9, advance = 6 * cell;
    const int textW = letters * advance - cell, x0 = (w - textW) / 2, y0 = (h - 7 * cell) / 2;
    std::vector<uint8_t> ink(size_t(w) * h, 0);
    for (int k = 0; k < letters; ++k)
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                if (glyphs[k][gy * 5 + gx] == '1')
                    for (int y = 0; y < cell; ++y)
                        for (int x = 0; x < cell; ++x)
                            ink[size_t(y0 + gy * cell + y) * w + x0 + k * advance + gx * cell + x] = 1;
    // Height: distance to the nearest background pixel, capped at the bevel width.
    const int bevel = 3;
    std::vector<float> height(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!ink[size_t(y) * w + x]) continue;
            float best = bevel;
            for (int dy = -bevel; dy <= bevel; ++dy)
                for (int dx = -bevel; dx <= bevel; ++dx) {
                    int yy = y + dy, xx = x + dx;
                    bool out = yy < 0 || yy >= h || xx < 0 || xx >= w || !ink[size_t(yy) * w + xx];
                    if (out) best = std::fmin(best, std::sqrt(float(dx * dx + dy * dy)) - 0.5f);
                }
            height[size_t(y) * w + x] = std::fmax(best, 0.0f) / bevel;
        }
    std::vector<float> rgb(size_t(w) * h * 3);
    const float lx = -0.5f, ly = -0.6f, lz = 0.62f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = &rgb[(size_t(y) * w + x) * 3];
            float t = float(y) / h;
            p[0] = 0.06f + 0.10f * t, p[1] = 0.10f + 0.16f * t, p[2] = 0.22f + 0.20f * t;
            // soft shadow below and right of the letters
            int sy = y - 3, sx = x - 3;
            if (sy >= 0 && sx >= 0 && ink[size_t(sy) * w + sx])
                for (int c = 0; c < 3; ++c) p[c] *= 0.55f;
            if (!ink[size_t(y) * w + x]) continue;
            auto H = [&](int xx, int yy) {
                xx = xx < 0 ? 0 : (xx >= w ? w - 1 : xx);
                yy = yy < 0 ? 0 : (yy >= h ? h - 1 : yy);
                return height[size_t(yy) * w + xx];
            };
            float nx = (H(x - 1, y) - H(x + 1, y)) * 2.0f, ny = (H(x, y - 1) - H(x, y + 1)) * 2.0f, nz = 1;
            float s = 1 / std::sqrt(nx * nx + ny * ny + nz * nz);
            nx *= s, ny *= s, nz *= s;
            float diffuse = std::fmax(0.0f, -(nx * lx + ny * ly) + nz * lz);
            float hx = lx * -1, hy = ly * -1, hz = lz + 1;
            float hs = 1 / std::sqrt(hx * hx + hy * hy + hz * hz);
            float spec = std::pow(std::fmax(0.0f, (nx * hx + ny * hy + nz * hz) * hs), 24.0f);
            const float gold[3] = {1.0f, 0.78f, 0.34f};
            for (int c = 0; c < 3; ++c) p[c] = 0.12f * gold[c] + 0.95f * diffuse * gold[c] + 0.8f * spec;
        }
    return Bmp24(w, h, rgb);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: resgen OUTPUT-FOLDER\n");
        return 2;
    }
    std::string out = std::string(argv[1]) + "/";
    uint32_t size = 0;
    const uint8_t* pipl = PropertyListBytes(&size);
    std::vector<uint8_t> about = AboutPicture();
    uint32_t termSize = 0;
    const uint8_t* terminology = TerminologyBytes(&termSize);
    bool ok = WriteFile(out + "pipl.bin", pipl, size) &&
              WriteFile(out + "terminology.bin", terminology, termSize) &&
              WriteFile(out + "about.bmp", about.data(), about.size());
    // One picture for each contour, resources IDB_CONTOUR_FIRST + k, and a script fragment
    // naming them, so the resource script needs no list of its own.
    std::string script;
    for (int k = 0; k < 49 && ok; ++k) {
        uint8_t file[kContourBmpFileBytes];
        ContourBmpFile(uint16_t(k), file);
        std::string name = "contour" + std::to_string(k) + ".bmp";
        ok = WriteFile(out + name, file, sizeof file);
        script += std::to_string(IDB_CONTOUR_FIRST + k) + " BITMAP \"" + name + "\"\n";
    }
    ok = ok && WriteDialogArt(out, &script);
    ok = ok && WriteFile(out + "contours.rc", script.data(), script.size());
    if (!ok) fprintf(stderr, "resgen: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}

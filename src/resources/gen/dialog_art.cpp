/*
 * Builds the dialog's bitmaps, icons and cursors in memory and writes each one to disk, together
 * with a resource script line that names it. The thumb and tabs are painted by loops into a
 * Picture of palette indices, while the icons and cursors start as rows of characters. Bmp8 and
 * Ico encode a Picture; Cur reads the character rows directly. WriteDialogArt encodes the whole
 * set first, then writes the files one after another and stops at the first failure.
 */
#include "resources/gen/dialog_art.h"

#include <cstdio>

#include "resources/resource_ids.h"

namespace {

// Stores the low byte first, as the BMP, ICO and CUR formats need, and drops anything above bit
// 15. Put32 builds on it: 0x00FFFFFF becomes FF FF FF 00.
void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xFFFF), Put16(v, x >> 16); }

// Picture pixels as palette indices, top row first. The palette holds the greys that the
// system maps to its 3-D colours when a bitmap is loaded with them mapped (black, dark grey
// 128 the shadow, grey 192 the face, light grey 223, white the highlight), plus a few colours
// for the icons.
enum Ink : uint8_t { kBlack, kShadow, kFace, kLight, kWhite, kBlue, kRed, kGold };
// Row n is the colour of Ink value n, in red, green, blue order, so both lists must change
// together. kInks must equal the number of rows too, because Bmp8 derives the pixel offset from
// it.
const uint8_t kPalette[][3] = {{0, 0, 0},       {128, 128, 128}, {192, 192, 192}, {223, 223, 223},
                               {255, 255, 255}, {0, 64, 192},    {192, 32, 32},   {224, 176, 64}};
constexpr int kInks = 8;

// Set ignores points outside the picture, but At has no range check, so its callers must stay
// within w and h. A pixel may also hold kClear, which is no palette index: such pictures go to
// Ico, which tests for it, and not to Bmp8.
struct Picture {
    int w, h;
    std::vector<uint8_t> p;
    Picture(int width, int height, uint8_t fill) : w(width), h(height), p(size_t(width) * height, fill) {}
    void Set(int x, int y, uint8_t ink) {
        if (x >= 0 && y >= 0 && x < w && y < h) p[size_t(y) * w + x] = ink;
    }
    uint8_t At(int x, int y) const { return p[size_t(y) * w + x]; }
};

// Encodes an uncompressed 8-bit BMP. The thumb, 9 wide, has rows padded to 12 bytes; its header is
// 14 + 40 + 32 = 86 bytes, so the file takes 86 + 12 * 9 = 194.
std::vector<uint8_t> Bmp8(const Picture& pic) {
    int row = (pic.w + 3) & ~3;
    uint32_t header = 14 + 40 + 4 * kInks;
    std::vector<uint8_t> v;
    v.push_back('B'), v.push_back('M');
    Put32(v, header + uint32_t(row * pic.h)), Put32(v, 0), Put32(v, header);
    Put32(v, 40), Put32(v, uint32_t(pic.w)), Put32(v, uint32_t(pic.h)), Put16(v, 1), Put16(v, 8);
    Put32(v, 0), Put32(v, uint32_t(row * pic.h)), Put32(v, 2835), Put32(v, 2835), Put32(v, kInks), Put32(v, 0);
    // BMP palette entries are blue, green, red and a zero byte, the reverse of kPalette's order.
    for (const auto& c : kPalette) v.push_back(c[2]), v.push_back(c[1]), v.push_back(c[0]), v.push_back(0);
    // A positive height in the header means the bottom row is stored first, so the rows are walked
    // backwards.
    for (int y = pic.h - 1; y >= 0; --y) {
        for (int x = 0; x < pic.w; ++x) v.push_back(pic.At(x, y));
        for (int x = pic.w; x < row; ++x) v.push_back(0);
    }
    return v;
}

// A 16 x 16 icon, 32 bits with its AND mask; pixels of index 255 are transparent.
constexpr uint8_t kClear = 255;
// Expects a picture of at least 16 x 16 whose pixels are Ink values or kClear; any other value
// would index past kPalette. The image is built first because the directory entry in front of it
// records its size.
std::vector<uint8_t> Ico(const Picture& pic) {
    std::vector<uint8_t> image;
    // The height is given as 32, twice the real one, because the icon format counts the colour
    // rows and the mask rows together.
    Put32(image, 40), Put32(image, 16), Put32(image, 32), Put16(image, 1), Put16(image, 32);
    Put32(image, 0), Put32(image, 0), Put32(image, 0), Put32(image, 0), Put32(image, 0), Put32(image, 0);
    for (int y = 15; y >= 0; --y)
        for (int x = 0; x < 16; ++x) {
            uint8_t i = pic.At(x, y);
            // Transparent pixels are stored as black with alpha 0. Where the mask is used instead
            // of alpha, XOR with black leaves the background as it was.
            const uint8_t* c = i == kClear ? kPalette[0] : kPalette[i];
            image.push_back(c[2]), image.push_back(c[1]), image.push_back(c[0]);
            image.push_back(i == kClear ? 0 : 255);
        }
    for (int y = 15; y >= 0; --y) {  // AND mask rows of 32 bits
        uint32_t bits = 0;
        // The leftmost pixel is the top bit. Sixteen pixels fill only the upper half of the word;
        // the lower half is the padding that brings each mask row to 4 bytes.
        for (int x = 0; x < 16; ++x)
            if (pic.At(x, y) == kClear) bits |= 0x80000000u >> x;
        image.push_back(uint8_t(bits >> 24)), image.push_back(uint8_t(bits >> 16));
        image.push_back(uint8_t(bits >> 8)), image.push_back(uint8_t(bits));
    }
    std::vector<uint8_t> v;
    Put16(v, 0), Put16(v, 1), Put16(v, 1);
    v.push_back(16), v.push_back(16), v.push_back(0), v.push_back(0);
    // The image starts at 22, after the 6-byte header and one 16-byte entry. Its size is 40 + 1024
    // colour bytes + 64 mask bytes = 1128.
    Put16(v, 1), Put16(v, 32), Put32(v, uint32_t(image.size())), Put32(v, 22);
    v.insert(v.end(), image.begin(), image.end());
    return v;
}

// A 32 x 32 monochrome cursor drawn from 16 rows of '#' (black), 'w' (white) and blanks
// (transparent) in its top-left corner, with its hot spot.
std::vector<uint8_t> Cur(const char* const rows[16], int hotX, int hotY) {
    // Everything right of or below the 16 x 16 drawing reads as blank, which makes the rest of the
    // cursor transparent.
    auto ink = [&](int x, int y) { return x < 16 && y < 16 && rows[y][x] ? rows[y][x] : ' '; };
    std::vector<uint8_t> image;
    // As in Ico, the height is doubled: 64 stands for 32 XOR rows and 32 AND rows.
    Put32(image, 40), Put32(image, 32), Put32(image, 64), Put16(image, 1), Put16(image, 1);
    Put32(image, 0), Put32(image, 0), Put32(image, 0), Put32(image, 0), Put32(image, 2), Put32(image, 0);
    Put32(image, 0), Put32(image, 0x00FFFFFF);  // palette: black, white
    for (int pass = 0; pass < 2; ++pass)  // the XOR bits (white), then the AND mask (clear)
        for (int y = 31; y >= 0; --y) {
            uint32_t bits = 0;
            for (int x = 0; x < 32; ++x) {
                const char c = ink(x, y);
                // White sets only its XOR bit and a blank only its AND bit. '#' sets neither and
                // so comes out black, as would any other character.
                if (pass == 0 ? c == 'w' : c == ' ') bits |= 0x80000000u >> x;
            }
            image.push_back(uint8_t(bits >> 24)), image.push_back(uint8_t(bits >> 16));
            image.push_back(uint8_t(bits >> 8)), image.push_back(uint8_t(bits));
        }
    std::vector<uint8_t> v;
    Put16(v, 0), Put16(v, 2), Put16(v, 1);
    v.push_back(32), v.push_back(32), v.push_back(2), v.push_back(0);
    // In a cursor's directory entry the hot spot takes the two fields that hold planes and bit
    // count in an icon's. The image size is 40 + 8 palette bytes + 128 + 128 = 304.
    Put16(v, uint32_t(hotX)), Put16(v, uint32_t(hotY)), Put32(v, uint32_t(image.size())), Put32(v, 22);
    v.insert(v.end(), image.begin(), image.end());
    return v;
}

// The slider's thumb, 9 x 9: a raised block with a point at the bottom. The mask is black
// where the thumb is; the image is black everywhere else, so AND then OR paints it.
bool InThumb(int x, int y) { return y < 6 ? true : (x >= y - 5 && x <= 13 - y); }
// The point narrows by one pixel a side: row 6 covers columns 1-7, row 7 columns 2-6 and row 8
// columns 3-5. White around it lets the AND keep the background.
Picture ThumbMask() {
    Picture m(9, 9, kWhite);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            if (InThumb(x, y)) m.Set(x, y, kBlack);
    return m;
}
Picture ThumbImage() {
    Picture m(9, 9, kBlack);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            if (!InThumb(x, y)) continue;
            // The tests against 0 and 8 are needed because InThumb has no outer bounds: for rows
            // 0-5 it accepts x = -1 and x = 9, and it also accepts (4, 9).
            bool leftEdge = x == 0 || !InThumb(x - 1, y), topEdge = y == 0;
            bool rightEdge = x == 8 || !InThumb(x + 1, y), bottomEdge = y == 8 || !InThumb(x, y + 1);
            // Right and bottom win over left and top, so the corner pixels (8, 0) and (0, 5) are
            // shadow, not highlight.
            m.Set(x, y, rightEdge || bottomEdge ? kShadow : leftEdge || topEdge ? kWhite : kFace);
        }
    // the dark outer line at the right and bottom
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            if (InThumb(x, y) && (x == 8 || y == 8 || !InThumb(x + 1, y) || !InThumb(x, y + 1)) && y > 5 && x > 4)
                m.Set(x, y, kBlack);
    // The loop above starts at row 6 and blackens (7, 6), (6, 7) and (5, 8). This pixel continues
    // that diagonal up to the right edge.
    m.Set(8, 5, kBlack);
    return m;
}

// The tab artwork, 68 x 16. Selected tab: left end 0-7, body column 2, right end 2-23 with
// its mask at 46-67. Other tabs: left end 24-31, body column 25, right end 26-45, 14 high.
// Each right end runs on like the body for a few columns and then slants down to the right.
Picture TabArt() {
    // Starting from the face colour means only edges, slants and the mask need drawing. The order
    // matters below, where later strokes overwrite earlier ones.
    Picture a(68, 16, kFace);
    // selected: highlight along the top and down the left edge
    for (int x = 1; x < 24; ++x) a.Set(x, 0, kWhite);
    // Both highlight strokes leave out (0, 0), so the corner stays in the face colour and looks
    // slightly rounded.
    for (int y = 1; y < 16; ++y) a.Set(0, y, kWhite);
    // The slant drops one row per column. At u = 10, x is 12 and t is 4: rows 0-3 turn black as
    // outside, row 4 is the outline, and column 11 gets its shadow at row 5. This also overwrites
    // the top highlight drawn earlier.
    for (int u = 6; u < 22; ++u) {  // the slant of the selected right end, columns 8-23
        int x = 2 + u, t = u - 6;
        for (int y = 0; y < t; ++y) a.Set(x, y, kBlack);  // outside: black for the OR
        a.Set(x, t, kBlack);
        if (t + 1 < 16) a.Set(x - 1, t + 1 < 16 ? t + 1 : 15, kShadow);
        // The mask column sits 44 to the right of its image column. It is white above the outline
        // and black from the outline down, so for t = 4 rows 0-3 keep the background.
        for (int y = 0; y < 16; ++y) a.Set(46 + u, y, y <= t - 1 ? kWhite : kBlack);
    }
    // The first six mask columns belong to the flat part, image columns 2-7, and are opaque over
    // the full height.
    for (int u = 0; u < 6; ++u)
        for (int y = 0; y < 16; ++y) a.Set(46 + u, y, kBlack);
    // other tabs
    for (int y = 0; y < 16; ++y)
        for (int x = 24; x < 46; ++x) a.Set(x, y, kFace);
    // Starts at 25 so that the corner pixel (24, 0) keeps the face colour, like the selected
    // tab's.
    for (int x = 25; x < 46; ++x) a.Set(x, 0, kWhite);
    for (int y = 1; y < 14; ++y) a.Set(24, y, kWhite);
    for (int u = 4; u < 20; ++u) {
        int x = 26 + u, t = u - 4;
        // These tabs end at row 13, so the slant stops there: u = 17 draws the last outline pixel,
        // at column 43.
        if (t >= 14) break;
        // Takes back the highlight above the slant. It must come before the outline, which for t =
        // 0 falls on this same pixel. There is no mask here, so the outside stays in the face
        // colour.
        a.Set(x, 0, kFace);
        a.Set(x, t, kBlack);
        if (t + 1 < 14) a.Set(x - 1, t + 1, kShadow);
    }
    for (int x = 24; x < 46; ++x) a.Set(x, 14, kFace), a.Set(x, 15, kFace);
    return a;
}

// Translates characters to inks; a blank or an unlisted character becomes transparent. A row that
// ends early leaves its remaining pixels clear.
Picture Icon(const char* const rows[16]) {
    Picture p(16, 16, kClear);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16 && rows[y][x]; ++x) {
            char c = rows[y][x];
            uint8_t ink = c == '#' ? kBlack : c == 'w' ? kWhite : c == 'g' ? kShadow : c == 'b' ? kBlue
                        : c == 'r' ? kRed : c == 'y' ? kGold : kClear;
            p.Set(x, y, ink);
        }
    return p;
}

// clang-format off
const char* const kMapTool[16] = {
    "                ", " #              ", " ##             ", " #w#            ",
    " #ww#           ", " #www#          ", " #wwww#         ", " #wwwww#        ",
    " #ww###  bbbbbb ", " ##w#    byyyyb ", " # #w#   byyyyb ", "    #w#  byyyyb ",
    "     ##   byyyyb", "          bbbbbb", "                ", "                "};
// Used both as an icon and as a cursor, so it must keep to '#', 'w' and blanks: a colour letter
// would turn black in the cursor.
const char* const kHandTool[16] = {
    "       ##       ", "   ## #ww###    ", "  #ww##ww#ww#   ", "  #ww##ww#ww# # ",
    "   #ww#ww#ww##w#", "   #ww#ww#ww#ww#", " ## #wwwwwww#ww#", "#ww##wwwwwwwwww#",
    "#www#wwwwwwwwww#", " #wwwwwwwwwwwww#", "  #wwwwwwwwwww# ", "  #wwwwwwwwwww# ",
    "   #wwwwwwwwww# ", "    #wwwwwwww#  ", "     #wwwwwww#  ", "     #wwwwwww#  "};
const char* const kAddMap[16] = {
    "                ", "                ", "       ##       ", "       ##       ",
    "       ##       ", "       ##       ", "  ############  ", "  ############  ",
    "       ##       ", "       ##       ", "       ##       ", "       ##       ",
    "                ", "                ", "                ", "                "};
// The bar lies in the same rows, 6 and 7, as the plus sign's, so the two icons line up.
const char* const kDeleteMap[16] = {
    "                ", "                ", "                ", "                ",
    "                ", "                ", "  ############  ", "  ############  ",
    "                ", "                ", "                ", "                ",
    "                ", "                ", "                ", "                "};
// The three join icons are identical from row 7 down; only the outer corner above differs.
const char* const kRoundJoin[16] = {
    "                ", "                ", "     ######     ", "   ##bbbbbb##   ",
    "  #bbbbbbbbbb#  ", "  #bbbbbbbbbb#  ", " #bbbbbbbbbbbb# ", " #bbbbb##bbbbb# ",
    " #bbbb#  #bbbb# ", " #bbb#    #bbb# ", " #bbb#    #bbb# ", " #bbb#    #bbb# ",
    " #bbb#    #bbb# ", " #bbb#    #bbb# ", " #####    ##### ", "                "};
const char* const kBevelJoin[16] = {
    "                ", "                ", "     ######     ", "    #bbbbbb#    ",
    "   #bbbbbbbb#   ", "  #bbbbbbbbbb#  ", " #bbbbbbbbbbbb# ", " #bbbbb##bbbbb# ",
    " #bbbb#  #bbbb# ", " #bbb#    #bbb# ", " #bbb#    #bbb# ", " #bbb#    #bbb# ",
    " #bbb#    #bbb# ", " #bbb#    #bbb# ", " #####    ##### ", "                "};
const char* const kMiterJoin[16] = {
    "                ", "       ##       ", "      #bb#      ", "     #bbbb#     ",
    "    #bbbbbb#    ", "   #bbbbbbbb#   ", "  #bbbbbbbbbb#  ", " #bbbbb##bbbbb# ",
    " #bbbb#  #bbbb# ", " #bbb#    #bbb# ", " #bbb#    #bbb# ", " #bbb#    #bbb# ",
    " #bbb#    #bbb# ", " #bbb#    #bbb# ", " #####    ##### ", "                "};
// The arrow's tip is at the top left pixel, which is the hot spot passed to Cur; moving the
// drawing means changing both.
const char* const kMoveCursor[16] = {
    "#               ", "##              ", "#w#             ", "#ww#            ",
    "#www#           ", "#wwww#     #    ", "#wwwww#   #w#   ", "#ww####  #www#  ",
    "#w#    #####w###", "##     #wwwwwww#", "#      ####w####", "          #w#   ",
    "          #w#   ", "           #    ", "                ", "                "};
const char* const kResizeCursor[16] = {
    "       #        ", "      #w#       ", "     #www#      ", "    ###w###     ",
    "   #   #w#  #   ", "  ##   #w#  ##  ", " #w#####w#####w#", "#wwwwwwwwwwwwww#",
    " #w#####w#####w#", "  ##   #w#  ##  ", "   #   #w#  #   ", "    ###w###     ",
    "     #www#      ", "      #w#       ", "       #        ", "                "};
const char* const kRotateCursor[16] = {
    "     ######     ", "   ##wwwwww##   ", "  #ww######ww#  ", " #w##      ##w# ",
    " #w#        #w# ", "#w#          ## ", "#w#         ####", "#w#        #www#",
    "#w#         #w# ", "#w#          #  ", " #w#            ", " #w##      ##   ", "  #ww######w#   ",
    "   ##wwwwww#    ", "     ######     ", "                "};
// clang-format on

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Binary mode matters on Windows, where text mode would put a carriage return before each byte
    // of value 10.
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and the close is checked because buffered data
    // may fail to reach the disk only then.
    return fclose(f) == 0 && ok;
}

}  // namespace

// Appends to the script and keeps what it already holds. The folder is joined to the file name as
// it is, hence the separator it must end in.
bool WriteDialogArt(const std::string& folder, std::string* script) {
    // Ids need to differ only within one resource type: the hand icon and the hand cursor are both
    // 6.
    struct Item {
        int id;
        const char* type;
        const char* file;
        std::vector<uint8_t> bytes;
    };
    const Item items[] = {
        {IDB_THUMB_MASK, "BITMAP", "thumb_mask.bmp", Bmp8(ThumbMask())},
        {IDB_THUMB, "BITMAP", "thumb.bmp", Bmp8(ThumbImage())},
        {IDB_TABS, "BITMAP", "tabs.bmp", Bmp8(TabArt())},
        {IDI_MAP_TOOL, "ICON", "map_tool.ico", Ico(Icon(kMapTool))},
        {IDI_HAND_TOOL, "ICON", "hand_tool.ico", Ico(Icon(kHandTool))},
        {IDI_ADD_MAP, "ICON", "add_map.ico", Ico(Icon(kAddMap))},
        {IDI_DELETE_MAP, "ICON", "delete_map.ico", Ico(Icon(kDeleteMap))},
        {IDI_JOIN_ROUND, "ICON", "join_round.ico", Ico(Icon(kRoundJoin))},
        {IDI_JOIN_BEVEL, "ICON", "join_bevel.ico", Ico(Icon(kBevelJoin))},
        {IDI_JOIN_MITER, "ICON", "join_miter.ico", Ico(Icon(kMiterJoin))},
        {IDR_CURSOR_MOVE, "CURSOR", "move.cur", Cur(kMoveCursor, 0, 0)},
        {IDR_CURSOR_RESIZE, "CURSOR", "resize.cur", Cur(kResizeCursor, 7, 7)},
        {IDR_CURSOR_ROTATE, "CURSOR", "rotate.cur", Cur(kRotateCursor, 7, 7)},
        {IDR_CURSOR_HAND, "CURSOR", "hand.cur", Cur(kHandTool, 8, 8)},
    };
    for (const Item& item : items) {
        // On failure the files written so far stay on disk and their lines stay in the script, so
        // the caller must not use either.
        if (!WriteBytes(folder + item.file, item.bytes)) return false;
        *script += std::to_string(item.id) + " " + item.type + " \"" + item.file + "\"\n";
    }
    return true;
}
